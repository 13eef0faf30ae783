// The plug-in is built with hidden visibility; only what the host reaches carries this mark.
#pragma once

#define CAM_EXPORT __attribute__((visibility("default")))
