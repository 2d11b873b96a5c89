#include "image/gif.h"
