// What check reports beyond what opening itself notices: the lines of a
// profile that the library passes over, slots that two names share, and
// write-backs that would fail or change a file's owner.
#ifndef RUZIVIR_TOOL_CHECK_H
#define RUZIVIR_TOOL_CHECK_H

#include <string>
#include <vector>

#include "tool.h"

namespace ruzivir::tool {

struct Problem {
  std::string kind, file;
  int line = 0;  // 0: the whole file
  std::string section, message;
};

// What check says about a finding of opening, at its place.
Problem ProblemOf(const inspect::PlacedFinding &placed);
// A problem as check --json gives it, and every other output that speaks of
// a finding of opening (report's refused definitions).
nlohmann::json ProblemJson(const Problem &problem);

// Header lines without "]", lines without "=", text before the first
// section, repeated sections and keys of one profile file.
void LintProfile(const std::string &path, std::vector<Problem> *problems);
// Port definitions and card sections whose names give another slot than
// they seem to, or the slot of an earlier one.
void CheckSlots(const SitePaths &paths, std::vector<Problem> *problems);
// Card ports the PPAT file lists that opening left out, for want of a
// port profile entry.
void CheckListedCardPorts(CFPortObject *object, const inspect::Inspection &site, const SitePaths &paths,
                          std::vector<Problem> *problems);
// Port definitions that opening reads into another place than their
// section name gives: a card port on a card, or beyond the ports of a card,
// that the card profile does not configure; a driver port whose section is
// named as a fixed slot; a port named as another slot that is present.
void CheckDefinedSlots(const inspect::Inspection &site, const SitePaths &paths, std::vector<Problem> *problems);
// Files that opening writes but could not replace, or would give another owner.
void CheckWriteBacks(const std::vector<ProfileWrite> &writes, std::vector<Problem> *problems);

}  // namespace ruzivir::tool

#endif
