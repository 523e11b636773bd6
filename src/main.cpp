/*
 * Passes the command line to runDendrix, whose result becomes the exit status.
 */
#include "app/driver.h"

int main(int argc, char** argv) { return dendrix::runDendrix(argc, argv); }
