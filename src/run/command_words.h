// The words a sysop types to learn about the program rather than to run it:
// help and version, and a command line of more than one word.
#pragma once

// --help, -h, -? and /? print the usage, --version and -V the version, to
// standard output; with two or more arguments, one line on standard error
// says that nothing was done; another word that starts with "--" is an
// unknown option, said on standard error. The exit status when the process
// is to end now, without reading or writing any file of the board (1 when
// the help could not be written, or for an unknown option); -1 when the run
// goes on.
int AnswerCommandWords(int argc, char **argv);
