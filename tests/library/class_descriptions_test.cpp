// Every class of the registry and every member of its table says in one line what it is:
// the descriptions reach scripts (describe) and editors (docstrings, stubs).
#include <gtest/gtest.h>

#include <string>

#include "qor/core/automation/Describe.h"
#include "qor/core/automation/Registry.h"
#include "qor/library/ScriptClasses.h"

namespace {

// One line, a sentence: not empty, no line break, ending in a full stop.
void ExpectOneLine(const std::string& text, const std::string& what) {
  EXPECT_FALSE(text.empty()) << what << " has no description";
  EXPECT_EQ(text.find('\n'), std::string::npos) << what;
  EXPECT_TRUE(!text.empty() && text.back() == '.') << what << ": " << text;
}

TEST(ClassDescriptions, EveryRegisteredClassAndMemberHasOne) {
  qor::RegisterScriptClasses();
  ASSERT_FALSE(qor::Registry::Classes().empty());
  for (const qor::ClassInfo* cls : qor::Registry::Classes()) {
    const qor::ClassDescription d = qor::Describe(*cls);
    ExpectOneLine(d.description, d.progId);
    ASSERT_EQ(d.members.size(), cls->members.size());
    for (const qor::MemberDescription& m : d.members) ExpectOneLine(m.description, d.progId + "." + m.name);
  }
}

}  // namespace
