// value: a port's value of one key, through the library's lookup chain.
#include <cstdlib>
#include <iostream>

#include "tool.h"

namespace ruzivir::tool {

namespace {

struct ValueOptions {
  std::string name, key;
};

int RunValue(const Invocation &invocation, const ValueOptions &options) {
  OpenedSite site(invocation.global.Resolve(), invocation.global.ShowsOnCopies());
  CFPortNode *node = nullptr;
  // Zero means no such port. Nothing has been taken over yet at this throw; from here on the node
  // has to be given to FreeNode.
  if (CFPortGetPortNode(site.object(), options.name.c_str(), 4, &node) == 0)
    throw ToolError{"no present, defined port is named '" + options.name + "'", kNotFound};
  char *value = nullptr;
  int32_t found = CFPortGetPortKeyValue(site.object(), node, options.key.c_str(), &value);
  // Both the string and the node are dealt with before the result is tested, so the throw below
  // leaves neither behind.
  std::string text = TakeString(value);
  FreeNode(node);
  // The result decides, not the text: a key found with an empty value prints an empty line and
  // succeeds.
  if (found != 1) throw ToolError{"port '" + options.name + "' has no value for '" + options.key + "'", kNotFound};
  if (invocation.global.json) PrintJson({{"port", options.name}, {"key", options.key}, {"value", text}});
  else std::cout << text << "\n";
  return kOk;
}

}  // namespace

void RegisterValueCommand(CLI::App &app, Invocation &invocation) {
  // Static for the lambda below, which reads it without capturing it.
  static ValueOptions options;
  CLI::App *value = app.add_subcommand("value", "a port's value of a key: definition, port profile, PCM profile, NIF file");
  value->add_option("NAME", options.name, "port name")->required();
  value->add_option("KEY", options.key, "key")->required();
  value->callback([&invocation] { invocation.run = [&invocation] { return RunValue(invocation, options); }; });
}

}  // namespace ruzivir::tool
