// The host's describe answers, the imaging classes driven from a script through the host's
// own form and picture box, and what answers repeat of by-reference arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "AutomationHost.h"
#include "TempDir.h"
#include "TestUtil.h"

using nlohmann::json;

namespace {

// Returns a pointer into the list, valid only while the list lives, or nullptr when no entry
// matches. Each entry needs a "name" key, because operator[] on a const json must not be used with
// a missing one. Callers assert the pointer before they dereference it.
const json* FindByName(const json& list, const std::string& name) {
  for (const json& item : list) {
    if (item["name"] == name) return &item;
  }
  return nullptr;
}

// Answers come back in request order, so r[n] belongs to id n+1. A class can be named by its full
// progid, in other letter case, or by its bare name as with "Picture". An unknown class gives
// error 5.
TEST(AutomationHostDescribe, ClassesAndMembersFromTheDispatchTables) {
  std::vector<json> r = qor::test::RunHost({
      R"({"id":1,"op":"describe"})",
      R"({"id":2,"op":"describe","class":"QorBasicLibrary362.cJpeg"})",
      R"({"id":3,"op":"describe","class":"qorbasichost.form"})",
      R"({"id":4,"op":"describe","class":"NoExiste"})",
      R"({"id":5,"op":"describe","class":"Picture"})",
  });
  ASSERT_EQ(r.size(), 5u);
  const json& classes = r[0]["result"]["classes"];
  // A copy, so that the erase below leaves the answer itself alone. The description is checked for
  // its type and then removed, which lets the remaining keys be compared as a whole, where a
  // missing or extra key would fail.
  json first = classes[0];
  EXPECT_TRUE(first["description"].is_string());
  first.erase("description");
  EXPECT_EQ(first, (json{{"name", "QorSistemaArchivos"},
                         {"progid", "QorBasicLibrary362.QorSistemaArchivos"},
                         {"instancing", "global"},
                         {"creatable", true}}));
  // The host's own classes must be listed beside those of the library and be open to creation by
  // scripts.
  for (const char* progid : {"QorBasicHost.Form", "QorBasicHost.PictureBox", "QorBasicHost.FileListBox"}) {
    bool found = false;
    for (const json& c : classes) found = found || (c["progid"] == progid && c["creatable"] == true);
    EXPECT_TRUE(found) << progid;
  }
  // Picture is described but cannot be created; a script gets one as the result of a call, as
  // LoadPng does in the next test.
  const json* picture = FindByName(classes, "Picture");
  ASSERT_TRUE(picture);
  EXPECT_EQ((*picture)["creatable"], false);

  const json& jpeg = r[1]["result"];
  EXPECT_EQ(jpeg["instancing"], "creatable");
  // rfind with start position 0 can match only at the beginning, so this is a "starts with" test
  // that leaves the rest of the text free.
  EXPECT_EQ(jpeg["description"].get<std::string>().rfind("Codificador JPEG básico", 0), 0u);
  const json* sample = FindByName(jpeg["members"], "SampleHDC");
  ASSERT_TRUE(sample);
  EXPECT_EQ((*sample)["kind"], "method");
  // The comparison covers the whole object, so a required argument must also carry no "default"
  // key. The optional one further down shows its default as a typed value.
  EXPECT_EQ((*sample)["args"][0], (json{{"name", "lHDC"}, {"optional", false}, {"byref", false}}));
  EXPECT_EQ((*sample)["args"][3],
            (json{{"name", "lSrcLeft"}, {"optional", true}, {"byref", true}, {"default", {{"t", "int32"}, {"v", 0}}}}));
  const json* quality = FindByName(jpeg["members"], "Quality");
  ASSERT_TRUE(quality);
  EXPECT_EQ((*quality)["access"], (json{{"get", true}, {"let", true}, {"set", false}}));
  EXPECT_EQ((*quality)["description"].get<std::string>().rfind("Calidad de 1 a 100", 0), 0u);

  // The request used lower case, while the answer gives the progid in its registered spelling.
  EXPECT_EQ(r[2]["result"]["progid"], "QorBasicHost.Form");
  EXPECT_TRUE(FindByName(r[2]["result"]["members"], "Controls"));
  EXPECT_EQ(r[3]["error"]["number"], 5);
  EXPECT_TRUE(FindByName(r[4]["result"]["members"], "Handle"));
}

// One host in this process, answering one line at a time as a script would see it.
json Ask(qor::tool::AutomationHost& host, const std::string& line) { return json::parse(host.Handle(line)); }

// The chain goes PNG file, Picture, cImage, device context, cJpeg, JPEG file. Each step passes on
// an object id or a typed value taken from the previous answer, so the calls cannot be reordered.
TEST(AutomationHostDescribe, APngBecomesAJpegThroughTheHost) {
  qor::test::TempDir dir;
  const std::string png = std::string(QOR_SOURCE_DIR) + "/samples/muestra.png";
  const std::string out = dir.File("muestra.jpg");
  qor::tool::AutomationHost host;
  // If create failed there is no "result" to read, and the conversion to int throws, which ends
  // the test here instead of letting a wrong id travel on.
  const int form = Ask(host, R"({"op":"create","progid":"QorBasicHost.Form"})")["result"]["v"];
  const int loader = Ask(host, R"({"op":"create","progid":"QorBasicLibrary362.clsCDImage"})")["result"]["v"];
  const json picture =
      Ask(host, R"({"op":"call","object":)" + std::to_string(loader) + R"(,"member":"LoadPng","args":[")" + png +
                    R"(",{"t":"object","v":)" + std::to_string(form) + "}]}");
  // An assertion, because the picture answer is pasted unchanged as an argument into later
  // requests. The form in which the host reports an object is also one it accepts.
  ASSERT_EQ(picture["result"]["class"], "Picture") << picture.dump();
  const std::string image = std::to_string(int(Ask(host, R"({"op":"create","progid":"cImage"})")["result"]["v"]));
  // The depth argument comes back (0 asked, 24 chosen); the picture argument, unchanged, does not.
  const json copied = Ask(host, R"({"op":"call","object":)" + image + R"(,"member":"CopyStdPicture","args":[)" +
                                    picture["result"].dump() + R"(,{"t":"int16","v":0}],"byref":"changed"})");
  EXPECT_EQ(copied["result"], (json{{"t", "bool"}, {"v", true}}));
  // With "changed" the echo is an object keyed by the argument's zero-based position, so "1" is
  // the depth and position 0, the picture, is absent.
  EXPECT_EQ(copied["byref"], (json{{"1", {{"t", "int16"}, {"v", 24}}}})) << copied.dump();
  const json hdc = Ask(host, R"({"op":"call","object":)" + image + R"(,"member":"hdc"})")["result"];
  const std::string jpeg = std::to_string(int(Ask(host, R"({"op":"create","progid":"cJpeg"})")["result"]["v"]));
  // Three arguments are given, so lSrcLeft at index 3, described in the test above, is left to its
  // default.
  const json sampled = Ask(host, R"({"op":"call","object":)" + jpeg + R"(,"member":"SampleHDC","args":[)" + hdc.dump() +
                                     R"(,240,160],"byref":false})");
  EXPECT_EQ(sampled["result"], (json{{"t", "int32"}, {"v", 0}})) << sampled.dump();
  EXPECT_FALSE(sampled.contains("byref"));
  const json saved =
      Ask(host, R"({"op":"call","object":)" + jpeg + R"(,"member":"SaveFile","args":[")" + out + R"("]})");
  EXPECT_EQ(saved["result"], (json{{"t", "int32"}, {"v", 0}})) << saved.dump();
  // A lower bound shows that real image data was written without tying the test to the exact size
  // the encoder produces.
  EXPECT_GT(std::filesystem::file_size(out), 1000u);
  // A thumbnail drawn into the host's own picture box.
  const std::string box =
      std::to_string(int(Ask(host, R"({"op":"create","progid":"QorBasicHost.PictureBox"})")["result"]["v"]));
  const json thumb =
      Ask(host, R"({"op":"call","object":)" + std::to_string(loader) + R"(,"member":"CreateThumbNail","args":[)" +
                    picture["result"].dump() + R"(,{"t":"object","v":)" + box + "}]}");
  EXPECT_FALSE(thumb.contains("error")) << thumb.dump();
}

// By default the by-reference argument is echoed, false leaves the key out, and "changed" leaves
// it out here too because the call altered nothing. A string the host does not know, such as
// "some", is refused with error 5.
TEST(AutomationHostDescribe, ByrefEchoAllNoneOrChanged) {
  std::vector<json> r = qor::test::RunHost({
      R"({"id":1,"op":"call","object":"QorCadenas","member":"SepararEnSilabas","args":["camión"]})",
      R"({"id":2,"op":"call","object":"QorCadenas","member":"SepararEnSilabas","args":["camión"],"byref":false})",
      R"({"id":3,"op":"call","object":"QorCadenas","member":"SepararEnSilabas","args":["camión"],"byref":"changed"})",
      R"({"id":4,"op":"call","object":"QorCadenas","member":"SepararEnSilabas","args":["a"],"byref":"some"})",
  });
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]["byref"].size(), 1u);
  EXPECT_FALSE(r[1].contains("byref"));
  EXPECT_FALSE(r[2].contains("byref"));  // nothing changed
  // Leaving out the echo must not affect the result of the call itself.
  EXPECT_EQ(r[1]["result"]["v"], r[0]["result"]["v"]);
  EXPECT_EQ(r[3]["error"]["number"], 5);
}

}  // namespace
