/*
 * The one shared AttitudeState instance, defined here.
 */
#include "attitude_state.h"

AttitudeState attitudeState;
