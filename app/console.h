// What the program tells its user beyond the fixed console lines: the
// answers to --help and --version, and hints on standard error where a run
// cannot go on.
#pragma once

#include "common/scene.h"

// The answers to -h/--help (the options, view.txt and the inputs) and to
// --version, on standard output.
void printHelp();
void printVersion();

// Prints the help text for an argument "--help", or the version for
// "--version", and says whether it did; every other argument is ignored.
bool answerHelpOrVersion(int argc, const char* const* argv);

// A warning on standard error when LANDSCAPE_THREADS is set to anything but
// a whole number from 1 to 256 or nothing (the run then uses every core).
void warnAboutThreadSetting();

// The end of a run whose inputs could not be read: where the folder holds no
// scene, a line on standard error says how to make one; where the program
// has a console window of its own (started by a double click on Windows), it
// waits for Enter so that the lines can be read. Returns the exit status, 1.
int endWithoutPicture(const Scene& scene);
