// The tools' JSON lines use the one writer every program shares.
#pragma once

#include "core/json.h"
