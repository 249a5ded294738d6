// Program entry: the toolkit's application, then the application object's start-up.
#include "platform/App.h"
#include "platform/Memory.h"
#include "ui/VoxtrelApp.h"

int main(int argc, char** argv)
{
    KeepFreedMemoryForReuse();
    CVoxtrelApp app;
    return RunApplication(app, argc, argv);
}
