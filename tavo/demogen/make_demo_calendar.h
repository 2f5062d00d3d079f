// The sample set's desk calendar (in the current directory, the sample set's).
#pragma once

// BASE\KALENDAR.DBF made anew with a few leaves around today.
void make_calendar();
// Today's leaf (pasted in when missing) with its first alarm one minute from now.
void make_today_leaf();
