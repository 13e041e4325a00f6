// Resource numbers of the runner's executable.
#pragma once

#define IDI_APP_ICON 101
