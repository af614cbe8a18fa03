// settings.h - SaveSettings: at each normal exit, "Corvelle.ini" in the working
// directory is replaced by four lines: [system], light = 0, and the window
// frame's last recorded position. The program never reads the file back.
// Every failure is silent and the program ends normally.
//
// Depends on the settings writer (settings_writer.h) and attitude_state.h. Any
// platform: the file operations behind the writer are Win32 or POSIX.
#pragma once

void SaveSettings();
