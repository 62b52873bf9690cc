// Picture-wide effects and the conversion to bytes, at any picture size: the
// literal forms of antialiasing, depth of field and bloom, one thread each,
// pixel loops column by column and taps in order, one header each, and the
// conversion that both routes share. The all-cores forms, which give the
// literal forms' bits, are post/fast/.
#pragma once

#include "post/antialias.h"
#include "post/bloom.h"
#include "post/depth_of_field.h"
#include "post/output.h"
