// What reading or writing a file has to tell the user, handed back to the
// caller, which prints it when and where it chooses (report.cpp): the readers
// and writers print nothing themselves, but for their printing forms, which
// print their report as soon as they are done.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Why a file was refused or not written: one line for standard output and,
// for some, a hint with more for standard error.
struct Failure {
    std::string line;  // "Couldn't open malli.bmp!"
    std::string hint;  // empty when there is none
};

// All that a reader or writer had to say, in the order it arose. Readers and
// writers add to it: a warning about a file that was still read (one cut
// short, say), and the failure that stopped them, which is always the last
// thing said. One report can follow several files read one after another.
struct FileReport {
    std::vector<std::string> warnings;  // each a line for standard error
    std::optional<Failure> failure;
};

// Prints report as the programs show it: each warning on err, then the
// failure's line on out and its hint on err, each line ended and flushed.
void printReport(const FileReport& report, std::ostream& out, std::ostream& err);

// printReport on standard output and standard error.
void printReportOnConsole(const FileReport& report);

// Runs call(report) with a report of its own, prints that on the console and
// gives call's result: how the printing forms of the readers and writers are
// made.
template <class Call>
auto printingItsReport(Call&& call) {
    FileReport report;
    auto result = call(report);
    printReportOnConsole(report);
    return result;
}
