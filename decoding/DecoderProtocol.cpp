// Sending a job and its descriptors: the program to the decoder's server, the server to a
// decoding process.
#include "decoding/DecoderProtocol.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

namespace decoder_protocol {

bool SendJob(int socket, const DecodeJob& job, const int* fds, std::size_t count)
{
    if (count > kMostJobDescriptors)
        return false;
    alignas(cmsghdr) char control[CMSG_SPACE(kMostJobDescriptors * sizeof(int))] = {};
    iovec part{const_cast<DecodeJob*>(&job), sizeof job};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, count * sizeof(int));
    ssize_t sent = -1;
    do {
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof job);
}

} // namespace decoder_protocol
