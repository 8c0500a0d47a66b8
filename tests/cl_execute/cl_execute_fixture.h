// Helpers of the execution tests: the run fixture of the CL run tests.
#pragma once
#include "../cl_run/cl_run_fixture.h"
