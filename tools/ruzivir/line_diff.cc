/*
 * Turns file contents into lines and two line lists into hunks of replaced lines. Equal lines at
 * both ends are set aside first, and only the middle is compared. Lines marked as kept there
 * separate the hunks.
 */
#include "line_diff.h"

#include <algorithm>

#include "profile_document.h"

namespace ruzivir::tool {

namespace {
// Past this many cells the middle is shown as one replaced block.
constexpr size_t kLargestTable = 4'000'000;
}  // namespace

std::vector<std::string> SplitLines(const std::string &bytes) {
  std::vector<std::string> lines;
  platform::ProfileDocument::Parse(bytes).ForEachLine(
      [&lines](const platform::ProfileDocument::LineView &line) { lines.emplace_back(line.text); });
  return lines;
}

std::vector<Hunk> DiffLines(const std::vector<std::string> &before, const std::vector<std::string> &after) {
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  // The bounds stop a line from counting in both ends: for a, a against a, the prefix takes one
  // and the suffix none, leaving one lost line.
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  size_t n = before.size() - prefix - suffix, m = after.size() - prefix - suffix;
  if (n == 0 && m == 0) return {};
  // Which middle lines both versions keep: a longest common subsequence.
  std::vector<bool> keptBefore(n, false), keptAfter(m, false);
  // 2000 by 2000 lines still fit; 2001 by 2000 do not, and then no line is marked as kept.
  if (n * m <= kLargestTable) {
    // Each cell holds the longest match of the two tails starting there, hence the filling from
    // the end and the extra row and column of zeros.
    std::vector<std::vector<uint32_t>> common(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        common[i][j] = before[prefix + i] == after[prefix + j] ? common[i + 1][j + 1] + 1
                                                               : std::max(common[i + 1][j], common[i][j + 1]);
    // On a tie the old line is given up first: a, b against b, a keeps b.
    for (size_t i = 0, j = 0; i < n && j < m;) {
      if (before[prefix + i] == after[prefix + j]) {
        keptBefore[i++] = true;
        keptAfter[j++] = true;
      } else if (common[i + 1][j] >= common[i][j + 1]) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  std::vector<Hunk> hunks;
  for (size_t i = 0, j = 0; i < n || j < m;) {
    // Kept lines pair up in order, so both sides reach each pair together.
    if (i < n && j < m && keptBefore[i] && keptAfter[j]) {
      ++i, ++j;
      continue;
    }
    Hunk hunk;
    // Counts from 1; for a pure insertion it is the old line that follows, possibly one past the
    // end.
    hunk.beforeLine = static_cast<int>(prefix + i + 1);
    hunk.afterLine = static_cast<int>(prefix + j + 1);
    while (i < n && !keptBefore[i]) hunk.before.push_back(before[prefix + i++]);
    while (j < m && !keptAfter[j]) hunk.after.push_back(after[prefix + j++]);
    hunks.push_back(std::move(hunk));
  }
  return hunks;
}

}  // namespace ruzivir::tool
