/*
 * Writes a report line by line; without a failure nothing goes to out, and an empty hint leaves no
 * blank line on err.
 */
#include "bitmap/report.h"

#include <iostream>
#include <ostream>

void printReport(const FileReport& report, std::ostream& out, std::ostream& err) {
    for (const std::string& warning : report.warnings) err << warning << std::endl;
    if (!report.failure) return;
    out << report.failure->line << std::endl;
    if (!report.failure->hint.empty()) err << report.failure->hint << std::endl;
}

void printReportOnConsole(const FileReport& report) { printReport(report, std::cout, std::cerr); }
