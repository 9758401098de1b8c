/* sim/dpsim.h is for C callers too: this file compiles it as C, and uses a typedef of each
   shape (no arguments, arguments, an array parameter, a pointer result). */
#include "sim/dpsim.h"

dpsim_reset_t dpsimCheckReset;
dpsim_failFunction_t dpsimCheckFailFunction;
dpsim_displayGeometry_t dpsimCheckDisplayGeometry;
dpsim_logName_t dpsimCheckLogName;
