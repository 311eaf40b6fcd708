#pragma once

// The command line speaks the user's language through the one shared rule.
#include "text/user_language.h"
