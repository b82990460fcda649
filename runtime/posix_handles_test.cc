// The real host's standard output when whoever shares it left it in
// non-blocking mode: a slow reader makes writes wait, never drop bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "runtime/posix_platform.h"

namespace {

TEST(PosixStandardOutput, NonBlockingPipeWithASlowReaderLosesNothing) {
  constexpr size_t kSize = 1 << 20;
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    PosixPlatform platform;
    platform.WriteStdout(std::string(kSize, 'x'));
    _exit(0);
  }
  close(pipeFds[1]);
  size_t total = 0;
  char buffer[4096];
  for (int reads = 0;; ++reads) {
    if (reads % 16 == 0) usleep(1000);
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(kSize, total);
}

}  // namespace
