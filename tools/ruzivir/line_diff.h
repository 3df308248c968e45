// The lines that differ between two versions of a file, for showing what a
// change would do.
#ifndef RUZIVIR_TOOL_LINE_DIFF_H
#define RUZIVIR_TOOL_LINE_DIFF_H

#include <string>
#include <vector>

namespace ruzivir::tool {

struct Hunk {
  int beforeLine = 0, afterLine = 0;  // 1-based first line of each side
  std::vector<std::string> before, after;
};

// The lines of a profile as the library reads them: without their endings,
// the first without the byte order mark.
std::vector<std::string> SplitLines(const std::string &bytes);
std::vector<Hunk> DiffLines(const std::vector<std::string> &before, const std::vector<std::string> &after);

}  // namespace ruzivir::tool

#endif
