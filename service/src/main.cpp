/*
 * Hands the process's arguments to the service's program entry.
 */
#include "service_host.h"

int main(int argc, char** argv) { return tavrix::service::ServiceProgramMain(argc, argv); }
