// Lines a file gains and loses: common head and tail set aside, then the
// shortest edit script of the middle (the greedy O(ND) search), so that an
// edit of a few lines in a long profile costs little.
#include <algorithm>

#include "site_edit.h"

namespace ruzivir::tool {

namespace {

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Marks in keptA/keptB the lines of a[lo..] and b[lo..] that stay.
void MarkCommon(const std::vector<std::string> &a, const std::vector<std::string> &b, size_t lo, size_t endA,
                size_t endB, std::vector<bool> *keptA, std::vector<bool> *keptB) {
  const long n = static_cast<long>(endA - lo), m = static_cast<long>(endB - lo), max = n + m;
  if (n == 0 || m == 0) return;  // nothing in common
  std::vector<long> v(static_cast<size_t>(2 * max + 3), 0);
  std::vector<std::vector<long>> trace;
  auto at = [&](long k) -> long & { return v[static_cast<size_t>(k + max + 1)]; };
  auto same = [&](long x, long y) { return a[lo + static_cast<size_t>(x)] == b[lo + static_cast<size_t>(y)]; };
  long found = -1;
  // Past this many edits the frontiers saved would cost too much memory: the
  // whole middle then counts as lost and gained.
  const long limit = std::min<long>(max, 2000);
  for (long d = 0; d <= limit && found < 0; ++d) {
    trace.push_back(v);
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      long y = x - k;
      while (x < n && y < m && same(x, y)) ++x, ++y;
      at(k) = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return;
  // Walk back through the saved frontiers; every diagonal step is a kept line.
  long x = n, y = m;
  for (long d = found; d > 0; --d) {
    v = trace[static_cast<size_t>(d)];
    long k = x - y;
    long prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    long prevX = at(prevK), prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      --x, --y;
      (*keptA)[lo + static_cast<size_t>(x)] = (*keptB)[lo + static_cast<size_t>(y)] = true;
    }
    x = prevX, y = prevY;
  }
  while (x > 0 && y > 0) {
    --x, --y;
    (*keptA)[lo + static_cast<size_t>(x)] = (*keptB)[lo + static_cast<size_t>(y)] = true;
  }
}

}  // namespace

FileChange DiffLines(const std::string &file, const std::string &before, const std::string &after) {
  std::vector<std::string> a = SplitLines(before), b = SplitLines(after);
  std::vector<bool> keptA(a.size(), false), keptB(b.size(), false);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) keptA[head] = keptB[head] = true, ++head;
  size_t endA = a.size(), endB = b.size();
  while (endA > head && endB > head && a[endA - 1] == b[endB - 1]) keptA[--endA] = keptB[--endB] = true;
  MarkCommon(a, b, head, endA, endB, &keptA, &keptB);
  FileChange change{file, {}, {}};
  for (size_t i = 0; i < a.size(); ++i)
    if (!keptA[i]) change.lost.push_back({static_cast<int>(i + 1), a[i]});
  for (size_t i = 0; i < b.size(); ++i)
    if (!keptB[i]) change.gained.push_back({static_cast<int>(i + 1), b[i]});
  return change;
}

}  // namespace ruzivir::tool
