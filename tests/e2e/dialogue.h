// What tabscan and tabbuild say to the user, as the end-to-end tests expect
// to see it on the screen or in redirected output.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

// tabscan's question for the worksheet's name, and its row on the screen,
// where the trailing blank does not show.
inline const std::string kPrompt = "Enter name of Lotus file to read: ";
inline const std::string kPromptRow = "Enter name of Lotus file to read:";
// The column right after the prompt, where the typed name starts.
inline const int kAfterPrompt = static_cast<int>(kPrompt.size()) + 1;

// The pause after each page of the listing, and its row on a screen of 25
// rows or more: after 21 rows of records and an empty row.
inline const std::string kPause = "Press <ESC> to end or any other key for more . . .";
inline const int kPauseRow = 23;

// What a break shows after the typed text.
inline const std::string kBreak = "*Break*";

// The key wait after a run-time error report or a break on the terminal, and
// its first words: a run without the key wait shows no part of it.
inline const std::string kHitAnyKeyStart = "Hit any key";
inline const std::string kHitAnyKey = kHitAnyKeyStart + " to return to system";

// The listing's last line, without the blank that follows the count.
inline std::string RecordsProcessed(long count) {
  return "Number of Records Processed = " + std::to_string(count);
}

// The module names that run-time error reports show: eight characters.
inline const std::string kTabscanModule = "TABSCAN ";
inline const std::string kTabbuildModule = "TABBUILD";

// A run-time error report up to its address: "<message> in module <module>
// at address ".
inline std::string ReportStart(std::string_view module, std::string_view message) {
  return std::string(message) + " in module " + std::string(module) + " at address ";
}

// A regular expression for the whole report, with any segment:offset address.
inline std::string ReportPattern(std::string_view module, std::string_view message) {
  std::string pattern;
  for (char c : ReportStart(module, message)) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "[0-9A-F]{4}:[0-9A-F]{4}";
}

// ReportPattern as redirected output gets it, between its own line ends.
inline std::string RedirectedReportPattern(std::string_view module, std::string_view message) {
  return "\r\n" + ReportPattern(module, message) + "\r\n";
}

// Whether redirected output holds exactly the lines before (such as the
// prompt's) and then the report of the run-time error.
inline ::testing::AssertionResult HoldsReport(const std::string& output, const std::string& before,
                                              std::string_view module, std::string_view message) {
  if (std::regex_match(output, std::regex(before + RedirectedReportPattern(module, message)))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "output is " << ::testing::PrintToString(output);
}
