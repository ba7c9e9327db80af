// The whole run: one pass through the fixed sequence of steps, from the
// command line to the exit status, and the rotation of the label files.
#pragma once

// Runs every step. Returns 0 after a completed run or when more than one
// argument was given; every failure ends the process through the reporter.
int RunMaintenance(int argc, char **argv);

// Closes the label streams, deletes YAPPLBL.TMP and puts YAPPLBL.NEW in the
// place of YAPPLBL.SYS, which stays as YAPPLBL.OLD. Returns only when every
// step succeeded.
void RotateLabelFiles();

// Before the label files are opened: when there is no YAPPLBL.SYS but a
// YAPPLBL.OLD and a YAPPLBL.NEW of whole records, as a rotation cut off
// between its renames leaves them, YAPPLBL.NEW becomes YAPPLBL.SYS and the
// panel and standard error say so. With YAPPLBL.TMP still there the run that
// left them was cut off before its rotation: the run stops with status 1,
// replacing nothing, and says how to put YAPPLBL.OLD back.
void CompleteInterruptedRotation();
