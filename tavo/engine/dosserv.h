// DOS and BIOS services the start-up and the calendar ask of the engine: free memory, the
// waiting key, drive counts, the file-handle table, and the alarm tune.
#pragma once

// The largest memory block DOS could give, in 16-byte paragraphs. The virtual PC reports a
// full 640 KiB machine, so the start-up chooses the large engine capacities.
int dos_free_paragraphs();
// The key waiting in the BIOS keyboard buffer (scan code x 256 + ASCII), left there; 0 if none.
int key_pressed();
// Number of diskette drives (drive 0) or hard disks (0x80) the BIOS reports, or -1.
int bios_drive_count(int drive);
// DOS limited a program to 20 open handles unless it enlarged its handle table. Here there
// is no such per-process limit, so nothing is done; returns the handle count, 20, unchanged.
int handles_extend();
// Plays the alarm tune until a key is waiting (the key is left for the caller).
void alarm_melody();
