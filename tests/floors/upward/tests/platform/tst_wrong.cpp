#include "platform/panel.h"
  #  include "tasks/taskservice.h"
