// The project settings of the loaded master file.
#include "questionnaire/project_settings.h"

PROJSETTINGS projset = {};
