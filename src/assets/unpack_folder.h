// The folder the show unpacks its resources into while it loads.
//
// The unpacker writes each resource to a file in the working directory, and never over
// anything that is already there. In the user's own folder that put every start at the
// mercy of the one before: a show killed while loading (kill -9, a power cut) left its
// file behind, and each later start there stopped on it. So the start-up makes a new,
// empty folder of the show's own, works in it while it loads and removes it afterwards.
// Each start gets a folder that no other process has (two shows started at once in one
// folder never meet), and the folder of a killed show is never looked at again.
//
// Demo thread, start-up only. The working directory belongs to the whole process; it is
// moved only while the show loads, when nothing else opens files by relative paths (the
// log file is open before).
#pragma once

// Makes a new folder "miral-XXXXXX" under the system's temporary folder (TMPDIR, or TMP
// and TEMP on Windows) or, when that cannot be used, in the working directory, and makes
// it the working directory. When neither can be made it says so on standard error and
// in the log and returns false; the working directory is then as it was.
bool enterUnpackFolder();

// Goes back to the working directory of before and removes the folder with anything
// left in it. Nothing when no folder is in use.
void leaveUnpackFolder();

// Ends the process with status 1 when the start-up cannot go on (a picture that cannot
// be unpacked, no folder to unpack into): the folder goes, the log is closed. Standard
// error already says why.
[[noreturn]] void abandonStartup();
