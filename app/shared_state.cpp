#include "app/shared_state.h"

int32_t SyncWindowSize = 0;
int32_t DisplayMode = ShrinkIfLarger;
char OpenPath[PathBufferSize];
char SavePath[PathBufferSize];
