// The application object: start-up and shutdown of the program.
#pragma once
#include "platform/App.h"

class CVoxtrelApp : public CWinApp
{
public:
    bool InitInstance() override;
};
