// Clause building with values from the input, in every dialect: whatever the values, the
// clause must stay a list of "(name = value)" pieces joined by " AND ", with every value
// either inside its literal or a bare number or truth word, and each parameter's last piece
// in it, once; its prepared form holds no literal and one value per piece.
// Input: one byte per parameter for its type word and separator, then values one a line,
// each prefixed by the index byte of the parameter it is written to; a line whose first byte
// is 0xFF instead switches the dialect by its second byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qor/core/value/ValueOps.h"
#include "qor/params/QorParametro.h"
#include "qor/params/QorParametros.h"

namespace {

constexpr const char16_t* kTypes[] = {u"TEXTO", u"FECHA", u"NUMERO", u"LOGICO", u"OTRO"};
constexpr const char16_t* kSeparators[] = {nullptr, u"", u"'", u"#", u" "};  // null: as the type sets it
constexpr const char16_t* kNames[] = {u"A", u"FECHA", u"FECHA_FIN"};
constexpr const char16_t* kDialects[] = {u"", u"SQLITE", u"POSTGRESQL"};

// The clause with every literal ('…' with doubled quotes, or #…#) replaced by "L".
bool Skeleton(qor::TextView clause, qor::Text& out) {
  for (size_t i = 0; i < clause.size(); ++i) {
    const char16_t c = clause[i];
    if (c == u'\'') {
      for (++i;; ++i) {
        if (i >= clause.size()) return false;  // unterminated
        if (clause[i] == u'\'') {
          if (i + 1 < clause.size() && clause[i + 1] == u'\'') {
            ++i;
            continue;
          }
          break;
        }
      }
      out += u'L';
    } else if (c == u'#') {
      const size_t end = clause.find(u'#', i + 1);
      if (end == qor::TextView::npos) return false;
      i = end;
      out += u'L';
    } else {
      out += c;
    }
  }
  return true;
}

// Every piece is "(" name " = " value ")", with no bracket inside the value; `pieces` counts them.
bool WellFormed(qor::TextView clause, size_t& pieces) {
  pieces = 0;
  if (clause.empty()) return true;
  qor::Text skeleton;
  if (!Skeleton(clause, skeleton)) return false;
  size_t start = 0;
  while (true) {
    ++pieces;
    size_t end = skeleton.find(u" AND ", start);
    qor::TextView piece = qor::TextView(skeleton).substr(start, end == qor::Text::npos ? qor::Text::npos : end - start);
    if (piece.size() < 2 || piece.front() != u'(' || piece.back() != u')') return false;
    qor::TextView inner = piece.substr(1, piece.size() - 2);
    if (inner.find_first_of(u"()") != qor::TextView::npos) return false;
    if (inner.find(u" = ") == qor::TextView::npos) return false;
    if (end == qor::Text::npos) return true;
    start = end + 5;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  auto set = std::make_shared<qor::QorParametros>();
  std::shared_ptr<qor::QorParametro> params[3];
  for (int i = 0; i < 3; ++i) {
    params[i] = set->Add(kNames[i], kTypes[data[i] % 5]);
    if (const char16_t* sep = kSeparators[(data[i] / 5) % 5]) params[i]->Separador = sep;
  }
  std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    const std::string line = rest.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (static_cast<uint8_t>(line[0]) == 0xFF) {
      set->SetDialecto(kDialects[line.size() > 1 ? static_cast<uint8_t>(line[1]) % 3 : 0]);
      continue;
    }
    qor::QorParametro& p = *params[static_cast<uint8_t>(line[0]) % 3];
    try {
      p.SetValor(qor::Variant(qor::FromUtf8(std::string_view(line).substr(1))));
    } catch (const qor::ErrorInfo&) {
      continue;  // a LOGICO value without a truth value: nothing changes
    }
    const qor::Text clause = set->CLAUSULA();
    size_t pieces = 0;
    if (!WellFormed(clause, pieces)) std::abort();
    if (!p.ClausePiece().empty() && clause.find(p.ClausePiece()) == qor::Text::npos) std::abort();
    // One piece per parameter that has put one in: a stale piece would be an extra one.
    size_t with_piece = 0;
    for (const auto& q : params) with_piece += q->ClausePiece().empty() ? 0 : 1;
    if (pieces != with_piece) std::abort();
    // Every conjunct is a parameter's piece, so the prepared form binds every value.
    if (set->ValoresPreparados().size() != with_piece) std::abort();
    if (set->ClausulaPreparada().find_first_of(u"'\"#") != qor::Text::npos) std::abort();
  }
  return 0;
}
