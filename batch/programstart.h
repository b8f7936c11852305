// What both programs do before anything else, and the batch conversion they share: the
// command-line program converts without loading the window's libraries, the window program
// (started by it for everything else) converts too when run by hand.
#ifndef INKPAIR_PROGRAMSTART_H
#define INKPAIR_PROGRAMSTART_H

// The temporary-file watch, the diagnostic log and the message catalogue.
void program_start();

class BatchOptions;

// Converts the images of a parsed command line; the exit status.
int program_convert(BatchOptions &batch);

#endif
