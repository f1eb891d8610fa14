/*
 * Entry point: runs the host with default options and returns its exit code.
 */
#include "host_app.h"

int main(int argc, char** argv) { return tavrix::host::RunHost(argc, argv); }
