// The fixed 128-bit identifiers of the type library and its classes, which callers bind to.
#pragma once

#include <string_view>

namespace qor::ids {

// ClassInfo::ProgId puts this before a dot and the class name when a class sets no identifier of
// its own, so changing it changes the names Registry::Find accepts.
inline constexpr std::string_view kLibraryName = "QorBasicLibrary362";
inline constexpr std::string_view kTypeLibrary = "{3513812F-27AC-5FC2-B4ED-29BD7C23B2F6}";
inline constexpr std::string_view kTypeLibraryVersion = "1.1";

// Both views must refer to text that lives as long as the class tables, because ClassBuilder
// copies the views and not the characters; string literals meet this.
struct ClassIds {
  std::string_view clsid;
  std::string_view iid;  // the default dual interface
};

// The pairs are filled by position, class identifier first. Swapping the two still compiles, but
// Registry::FindByClsid would then match the interface's identifier.
inline constexpr ClassIds kQorSistemaArchivos{"{FED78AA7-54E5-5BAA-9B98-148554048AA4}",
                                              "{21B7286B-F555-59F0-AB55-76A0B1C55FBD}"};
inline constexpr ClassIds kQorCadenas{"{EDC30EEA-636E-5B99-831F-CAA9F41A60FC}",
                                      "{4F886819-EB28-5486-A686-84890418A4B5}"};
inline constexpr ClassIds kQorZip{"{2F4A5DA2-7613-5739-BAE2-46A78F6AB7B7}", "{0E589194-88EB-5E84-B2A4-1A9E853AD550}"};
inline constexpr ClassIds kQorParametro{"{B537766F-2DD5-57D6-8604-F2CAC519FAA0}",
                                        "{2B199460-10B3-55FF-BE4F-4D74C750FFA5}"};
inline constexpr ClassIds kQorParametros{"{28C546E7-6D9D-5304-A545-7E328AF27C05}",
                                         "{0EBB3970-B28E-5EEF-A32B-9DEC93108692}"};
inline constexpr ClassIds kQorDividirSeccion{"{316658B0-BAAE-5F5F-A80C-2057A6D8ACF5}",
                                             "{F61E5D52-5B36-54AF-8EC9-CD7E9A38F419}"};
inline constexpr ClassIds kVariable{"{321A23FF-D62A-56FA-A0CE-977D162AB1AB}", "{7977093D-8F0D-5003-ABFE-CA374218838B}"};
inline constexpr ClassIds kClsCDImage{"{21870B33-F837-5B72-8D28-E1EE0A58152F}",
                                      "{C341B94B-EA52-5532-9FDD-5A29E2732423}"};
inline constexpr ClassIds kCImage{"{C31D0696-2D12-58F4-945F-ED4278B33159}", "{6B5F1C1E-DFF8-5ED9-811B-5412B46B2B02}"};
inline constexpr ClassIds kCJpeg{"{2D938068-5F81-5E9F-ABB7-4D05752476AD}", "{BFDD6D91-2F15-592A-8951-D443EBE7E780}"};
// Registry::FindByClsid compares the whole text, so a lookup must include the braces, while
// lower-case hex digits match as well.
inline constexpr ClassIds kStringBuilder{"{CF3CC05C-F4EA-5C06-8E69-BAABF31798B1}",
                                         "{E7E92453-A7A7-5D72-8635-6B887BB265F0}"};

// Compatibility aliases of earlier interface versions (no members of their own) and enumerations.
inline constexpr std::string_view kQorCadenasV0 = "{7470DAA3-D4FD-5F2E-8660-3CFE814D73D0}";
// A plain string_view rather than a ClassIds, so it cannot be given to ClassBuilder, which reads
// `clsid` and `iid`.
inline constexpr std::string_view kStringBuilderV0 = "{BC9D99F6-713B-5C16-9467-D6098C2A416E}";
inline constexpr std::string_view kESelectTypeImage = "{C12BACD1-3F0E-5D48-B7E2-B08B7BD59787}";
inline constexpr std::string_view kEnumFilter = "{8A753787-B28F-5E2A-9C27-7A6D5F97038E}";

}  // namespace qor::ids
