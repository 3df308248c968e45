// A port's values through the lookup chain, and definition section names.
#include <cstdlib>

#include "port_inspection.h"
#include "ruzivir_prot.h"
#include "test_support.h"

namespace ruzivir::test {
namespace {

class PortKeyValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.AddNif("abc.nif", "[Abc]\nDriverName=ABC$\nNoBind=YES\nNIFONLY=from nif\n[SPEED]\nDefault=115200\n[BARE]\n");
    WriteFile(site_.definitions,
              "[Other]\nPORTNAME=\"NOTLINK\"\n"
              "[ LinkDef ]\nPORTNAME =  \" li nk \" \nDRIVERNAME=ABC$\nDEFONLY=from definitions\nBLANK=   \n"
              "[Duplicate]\nPORTNAME=LINK\n");
    WriteFile(site_.ports, "[LINK]\nPORTSONLY=from ports\nBOTH=ports wins\n");
    WriteFile(site_.pcm, "[LINK]\nPCMONLY=from pcm\nBOTH=pcm\n");
    object_ = site_.Open();
  }
  void TearDown() override { CFPortCloseObject(object_, 0); }
  std::string Lookup(const CFPortNode *node, const char *key, int32_t *result = nullptr) {
    char *value = nullptr;
    int32_t found = CFPortGetPortKeyValue(object_, node, key, &value);
    if (result != nullptr) *result = found;
    return Take(value);
  }
  Site site_;
  CFPortObject *object_ = nullptr;
};

TEST_F(PortKeyValuesTest, EachStepOfTheChain) {
  CFPortNode *node = nullptr;
  ASSERT_EQ(CFPortGetPortNode(object_, "LINK", 3, &node), 1);
  struct Case { const char *key, *value; int32_t result; } cases[] = {
      {"DEFONLY", "from definitions", 1}, {"PORTSONLY", "from ports", 1}, {"BOTH", "ports wins", 1},
      {"PCMONLY", "from pcm", 1},         {"NIFONLY", "from nif", 1},     {"speed", "115200", 1},
      {"BLANK", "", 1},  // found in the definition: the chain ends there
      {"BARE", "", 0},   {"NOWHERE", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    int32_t result = -1;
    EXPECT_EQ(Lookup(node, c.key, &result), c.value);
    EXPECT_EQ(result, c.result);
  }
  // A node without a NIF file stops after the PCM profile.
  node->nifProfile = 0;
  EXPECT_EQ(Lookup(node, "NIFONLY"), "");
  // A value written after opening is seen at once.
  uint32_t pcm = ProtOpenProfile(0, site_.pcm.c_str());
  CfPortPutHiniKeyValues(pcm, "LINK", "LATE", "written later");
  ProtCloseProfile(pcm, 0);
  EXPECT_EQ(Lookup(node, "LATE"), "written later");
  FreeNode(node);
  int32_t result = -1;
  EXPECT_EQ(Lookup(nullptr, "BOTH", &result), "");
  EXPECT_EQ(result, 0);
}

// The definition section is found again whenever the definitions profile
// reads differently: written through the library or rewritten by another
// writer, between two lookups of the same node.
TEST_F(PortKeyValuesTest, DefinitionSectionFollowsTheProfile) {
  CFPortNode *node = nullptr;
  ASSERT_EQ(CFPortGetPortNode(object_, "LINK", 3, &node), 1);
  EXPECT_EQ(Lookup(node, "DEFONLY"), "from definitions");
  uint32_t definitions = ProtOpenProfile(0, site_.definitions.c_str());
  CfPortPutHiniKeyValues(definitions, "Other", "PORTNAME", "\"link\"");  // now the first section for LINK
  CfPortPutHiniKeyValues(definitions, "Other", "OTHERONLY", "from other");
  ProtCloseProfile(definitions, 0);
  EXPECT_EQ(Lookup(node, "DEFONLY"), "");
  EXPECT_EQ(Lookup(node, "OTHERONLY"), "from other");
  WriteFile(site_.definitions, "[Duplicate]\nPORTNAME=LINK\nDEFONLY=from the duplicate, rewritten\n");
  EXPECT_EQ(Lookup(node, "DEFONLY"), "from the duplicate, rewritten");
  EXPECT_EQ(Lookup(node, "OTHERONLY"), "");
  FreeNode(node);
}

TEST_F(PortKeyValuesTest, SectionNames) {
  struct Case { const char *portName; int32_t result; const char *section; } cases[] = {
      {"LINK", 1, "LinkDef"}, {"link", 1, "LinkDef"}, {"NOTLINK", 1, "Other"}, {" LINK", 0, ""}, {"NONE", 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.portName);
    char *section = nullptr;
    EXPECT_EQ(CFPortGetPortSecName(inspect::Inspect(object_).definitionsProfile, c.portName, &section), c.result);
    EXPECT_EQ(Take(section), c.section);
  }
  char *section = nullptr;
  EXPECT_EQ(CFPortGetPortSecName(5, "LINK", &section), 0);
  EXPECT_EQ(Take(section), "");
}

}  // namespace
}  // namespace ruzivir::test
