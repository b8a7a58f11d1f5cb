// A child process that fork() made while kadrix was in use.
// NOTE: the child has only the thread that forked. A window's wait, a held
// turn, a thread on its way to the interpreter lock: all were the parent's
// other threads', and are not the child's to wait for. Each platform's file
// says how it hears of a fork; where there is none, it does nothing.
#pragma once

// Makes every later fork() start the child's kadrix afresh. Once, at import.
void watch_forks();
