// A program that loads an image through the decoder program and is then killed by a test: it
// loads the file given again and again, stops the first decoding process it sees (so that one
// stays in the middle of its job), writes "<server pid> <decoding pid>" on its standard output
// and goes on waiting for that job, until it is killed.
#include <FreeImage.h>

#include <atomic>
#include <cstdio>
#include <csignal>
#include <thread>

#include "DecodingProcessSignal.h"
#include "common/Bitmap.h"
#include "common/ImageFiles.h"
#include "platform/DecoderProcess.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    FreeImage_Initialise(FALSE);
    std::thread stopper([] {
        for (;;) {
            const pid_t server = DecoderServerProcess();
            const pid_t decoding = CurrentDecodingProcess();
            if (decoding != 0 && SignalDecodingProcess(decoding, server, SIGSTOP)) {
                std::printf("%d %d\n", static_cast<int>(server), static_cast<int>(decoding));
                std::fflush(stdout);
                return;
            }
            std::this_thread::yield();
        }
    });
    stopper.detach();
    for (;;)
        ReleaseBitmap(LoadByName(argv[1], 0));
}
