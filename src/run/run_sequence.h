// The whole run: one pass through the fixed sequence of steps, from the
// command line to the exit status.
#pragma once

// Runs every step and ends the process; returns only to hand main its status
// 0 after a completed run.
int RunMaintenance(int argc, char **argv);
