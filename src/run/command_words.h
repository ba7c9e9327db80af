// The words a sysop types to learn about the program rather than to run it:
// help and version, and a command line of more than one word.
#pragma once

// --help, -h, -? and /? print the usage, --version and -V the version, to
// standard output; with two or more arguments, one line on standard error
// says that nothing was done. True when the process is to end now with
// status 0, without reading or writing any file.
bool AnswerCommandWords(int argc, char **argv);
