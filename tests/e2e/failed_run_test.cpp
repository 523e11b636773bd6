// A run that fails, is refused or is interrupted changes no earlier result:
// every fault below ends with status 1 (or by its signal) and its message,
// and leaves the folder of an earlier complete run byte for byte as it was,
// with no temporary file beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

using Folder = std::map<std::string, std::string>;  // every file, hidden ones too: name -> bytes

// Subfolders, FIFOs and devices are skipped, so no read here can block. A symbolic link to a file
// is listed under its own name with the bytes of its target. Hidden names are kept, so a leftover
// temporary file adds an entry and makes two snapshots differ.
Folder contents(const std::string& dir) {
  Folder folder;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file())
      folder[entry.path().filename().string()] = testing::readFile(entry.path());
  return folder;
}

bool endsWith(const std::string& text, const std::string& end) {
  // The length test comes first because the subtraction is unsigned: a text shorter than the
  // ending would wrap to a huge position.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs the binary with its standard output on /dev/full.
RunResult runIntoFullStdout(const std::vector<std::string>& args, const std::string& dir) {
  int err[2];
  RunResult result;
  // Standard error alone is captured, through this pipe. What the run prints goes to /dev/full,
  // where writes fail with "No space left on device", so result.out stays empty.
  if (pipe(err)) return result;
  pid_t pid = fork();
  if (pid == 0) {
    int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    dup2(err[1], 2);
    close(err[0]);
    testing::execDendrix(args, dir);
  }
  // The parent must give up its copy of the write end, or the read loop would not see end of file
  // when the child exits.
  close(err[1]);
  char buffer[4096];
  // The pipe is drained before the wait. A child that filled it would block on its write, and
  // waiting first would then hang both processes.
  for (ssize_t k; (k = read(err[0], buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, static_cast<std::size_t>(k));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A run killed by a signal gives -1, which cannot be mistaken for the status 1 that the tests
  // expect of an orderly failure.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The signal that ended a run sent `signal` once its first pass had begun,
// or -1 when the run ended by itself.
int interruptedRun(const std::vector<std::string>& args, const std::string& dir, int signal) {
  int out[2];
  // -2 is neither a signal number nor the -1 of a run that ended by itself, so a failed pipe fails
  // the caller's comparison.
  if (pipe(out)) return -2;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    testing::execDendrix(args, dir);
  }
  close(out[1]);
  // The driver flushes standard output as the first pass starts, after the
  // data set's heading: from then on the run is inside a pass.
  std::string seen;
  char buffer[4096];
  bool sent = false;
  // Reading goes on after the signal until end of file, so the run cannot stall on a full pipe
  // while it is ending.
  for (ssize_t k; (k = read(out[0], buffer, sizeof buffer)) > 0;) {
    seen.append(buffer, static_cast<std::size_t>(k));
    // The search covers everything read so far, since one read may end in "Analys" and the next
    // begin with "ing dataset". The flag keeps later reads, where the words are still found, from
    // sending the signal again.
    if (!sent && seen.find("Analysing dataset") != std::string::npos) {
      kill(pid, signal);
      sent = true;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A run that caught the signal and then exited with a status would give -1. The test thus asks
  // that the process really die by the signal.
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Gives each test its own folder holding the input and the results of one good run, with a
// snapshot of them in before_. A test provokes its fault in that folder and compares
// contents(dir_) with the snapshot.
class FailedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeTempDir();
    // Stops here when no folder could be made: with an empty dir_, the paths below would start at
    // the root folder.
    ASSERT_FALSE(dir_.empty());
    std::filesystem::copy_file(
        std::string(DENDRIX_TEST_DATA) + "/driver/dna_9_888_primates_sequential.phy",
        dir_ + "/dna.phy");
    // The earlier complete run whose four files every fault must leave alone.
    RunResult good = testing::runDendrix(goodRun(), dir_);
    ASSERT_EQ(good.status, 0) << good.err;
    before_ = contents(dir_);
    // Five entries are the input dna.phy and the four result files. A sixth would mean that even a
    // good run leaves something behind.
    ASSERT_EQ(before_.size(), 5u);
    // Indexing the map inserts an empty string for a name that is not there, so this one check
    // catches both a missing file and an empty one.
    for (const char* suffix : {"tree", "stat", "boot", "mat"})
      ASSERT_FALSE(before_["dna.phy_dendrix_" + std::string(suffix) + ".txt"].empty()) << suffix;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The extra options come last so that they can override the fixed ones:
  // goodRun({"--output_matrix=/dev/full"}) passes a bare --output_matrix first and the one with
  // the file after it.
  static std::vector<std::string> goodRun(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{
        "-i", "dna.phy", "--format=S", "--dna=F84", "--bootstrap=5", "--seed=1", "--output_matrix"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  std::string dir_;
  // A test that adds files of its own to the folder must take this snapshot again before it
  // compares.
  Folder before_;
};

TEST_F(FailedRun, EveryFaultEndsWithItsMessageAndLeavesEarlierFilesAsTheyWere) {
  const std::string hint = "Run 'dendrix -h' for the options.\n";
  const std::string full = "\n Error: Cannot write file '/dev/full': No space left on device.\n";
  // This folder is not created, so opening a file in it fails. The 120 letters make the path, and
  // the message that has to quote it in full, long.
  const std::string longFolder = dir_ + "/" + std::string(120, 'f');
  const std::string alignmentHint =
      " Hint: This looks like a DNA alignment: give --dna=MODEL or --protein=MODEL.\n";
  const std::string stdoutFull =
      "\n Error: Cannot write standard output: No space left on device.\n";
  // Other names of the earlier run's files, and a file a run may read.
  std::filesystem::create_symlink("dna.phy_dendrix_tree.txt", dir_ + "/tree.lnk");
  // A hard link has no target name to resolve: its name and the earlier one differ, yet both lead
  // to the same file. Comparing names would not find the clash.
  std::filesystem::create_hard_link(dir_ + "/dna.phy_dendrix_stat.txt", dir_ + "/stat.hard");
  std::ofstream(dir_ + "/start.nwk") << "(human,chimpanzee,(gorilla,(orang-utan,(gibbon,(ce_"
                                        "macaque,(s_monkey,(tarsier,lemur)))))));\n";
  // Taken again because three names were added: the five files have become eight, the symbolic
  // link counting as one.
  before_ = contents(dir_);
  auto same = [](const std::string& first, const std::string& second) {
    return "\n. Error: " + first + " and " + second +
           " are the same file; give each its own file.\n";
  };
  // One fault: the arguments that cause it and the message it must end with. stdoutFull picks the
  // runner that puts standard output on /dev/full.
  struct Row {
    std::string fault;
    std::vector<std::string> args;
    std::string message;  // the end of standard error
    bool stdoutFull = false;
  };
  const std::vector<Row> rows = {
      {"tree file on a full disk", goodRun({"-o", "/dev/full"}), full},
      {"information file on a full disk", goodRun({"-I", "/dev/full"}), full},
      {"replicate-tree file on a full disk", goodRun({"--output_boot=/dev/full"}), full},
      {"matrix file on a full disk", goodRun({"--output_matrix=/dev/full"}), full},
      {"standard output on a full disk", goodRun(),
       "\n Error: Cannot write standard output: No space left on device.\n", true},
      {"misspelt option",
       {"-i", "dna.phy", "--format=S", "--dna=F84", "--bootstrp=100"},
       "\n. Error: '--bootstrp=100' is not an option; did you mean --bootstrap?\n" + hint},
      {"option missing its value", goodRun({"-o"}), "\n. Error: '-o' needs a value.\n" + hint},
      {"stray argument",
       {"dna.phy", "--format=S", "--dna=F84"},
       "\n. Error: unexpected argument 'dna.phy'.\n" + hint},
      {"file option given an option", goodRun({"-o", "--seed=2"}),
       "\n. Error: -o option: '--seed=2' is an option, not a file name.\n" + hint},
      {"failure after an earlier good run",
       {"-i", "dna.phy", "--format=S", "--bootstrap=5", "--output_matrix"},
       " Numerical value expected for taxon '888' instead of 'human'.\n" + alignmentHint},
      {"append mode, failure before the first tree",
       {"-i", "dna.phy", "--format=S", "--bootstrap=5", "--output_matrix", "-a"},
       " Numerical value expected for taxon '888' instead of 'human'.\n" + alignmentHint},
      {"append mode, failure after a complete data set", goodRun({"-a", "-d", "2"}),
       "\n Error: the input file ends before the header of data set 2.\n"},
      {"long output path", goodRun({"-o", longFolder + "/tree.txt"}),
       "\n Error: Cannot open file '" + longFolder + "/tree.txt': No such file or directory.\n"},
      {"output that is a folder", goodRun({"-I", "."}),
       "\n Error: Cannot open file '.': Is a directory.\n"},
      {"tree and information on one new file", goodRun({"-o", "same.txt", "-I", "same.txt"}),
       same("-o option 'same.txt'", "-I option 'same.txt'")},
      {"tree file on the input", goodRun({"-o", "dna.phy"}),
       same("-i option 'dna.phy'", "-o option 'dna.phy'")},
      {"two spellings of one new file",
       goodRun({"-o", "new.txt", "--output_matrix=" + dir_ + "/./new.txt"}),
       same("-o option 'new.txt'", "--output_matrix option '" + dir_ + "/./new.txt'")},
      {"hard link to the information file", goodRun({"-o", "stat.hard"}),
       same("-o option 'stat.hard'", "-I option 'dna.phy_dendrix_stat.txt'")},
      {"symbolic link to the tree file", goodRun({"-I", "tree.lnk"}),
       same("-o option 'dna.phy_dendrix_tree.txt'", "-I option 'tree.lnk'")},
      {"replicate trees on the user-tree file",
       goodRun({"-T", "start.nwk", "--output_boot=start.nwk"}),
       same("-T option 'start.nwk'", "--output_boot option 'start.nwk'")},
      {"matrix file on the scoring file",
       {"-i", "dna.phy", "--format=S", "-S", "dna.phy_dendrix_mat.txt", "--output_matrix"},
       same("-S option 'dna.phy_dendrix_mat.txt'",
            "--output_matrix option 'dna.phy_dendrix_mat.txt'")},
      {"replicate trees on the file they are merged from",
       goodRun({"--support_from=dna.phy_dendrix_boot.txt", "--output_boot"}),
       same("--support_from option 'dna.phy_dendrix_boot.txt'",
            "--output_boot option 'dna.phy_dendrix_boot.txt'")},
      {"data and user trees both from standard input",
       {"-i", "-", "--format=S", "--dna=F84", "-T", "-"},
       same("-i option '-'", "-T option '-'")},
      {"user tree without a tree file", goodRun({"-m", "user"}),
       "\n. Error: -m option: a user tree (-m user) needs the input tree file; give it with -T "
       "file.\n"},
      {"help screen on a full disk", {"-h"}, stdoutFull, true},
      {"version on a full disk", {"--version"}, stdoutFull, true},
  };
  // The rows share one folder without a reset. That works because no row may change it; a row that
  // did would make the later comparisons fail too.
  for (const Row& row : rows) {
    RunResult result =
        row.stdoutFull ? runIntoFullStdout(row.args, dir_) : testing::runDendrix(row.args, dir_);
    EXPECT_EQ(result.status, 1) << row.fault;
    // Just the end is compared, so other lines may come before the message.
    EXPECT_TRUE(endsWith(result.err, row.message)) << row.fault << "\n" << result.err;
    EXPECT_EQ(contents(dir_), before_) << row.fault;
  }
}

TEST_F(FailedRun, AFullDiskStopsABootstrapAtTheFirstReplicate) {
  for (const char* threads : {"--threads=1", "--threads=2"}) {
    RunResult result =
        testing::runDendrix({"-i", "dna.phy", "--format=S", "--dna=F84", "--bootstrap=60",
                             "--seed=1", "--output_boot=/dev/full", threads},
                            dir_);
    EXPECT_EQ(result.status, 1) << threads;
    // The whole of standard error is compared here, so with two threads the message must still
    // appear exactly once.
    EXPECT_EQ(result.err, "\n Error: Cannot write file '/dev/full': No space left on device.\n")
        << threads;
    // The progress text must not reach replicate 20 of 60: the run has to stop at the failed
    // write, not work through the replicates and report at the end.
    EXPECT_EQ(result.out.find("] 20/60"), std::string::npos) << threads << result.out;
    EXPECT_EQ(contents(dir_), before_) << threads;
  }
}

// A matrix large enough that refinement outlasts the signal by far.
std::string randomMatrix(int n) {
  // The fixed seed gives the same points, and so the same matrix, on each run of the test.
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::vector<double>> points(static_cast<std::size_t>(n), std::vector<double>(4));
  for (auto& point : points)
    for (double& x : point) x = unit(generator);
  std::string text = std::to_string(n) + "\n";
  for (const auto& a : points) {
    // The row number comes from the address of the point within the vector, so the loop must bind
    // a by reference; a copy would have an unrelated address.
    text += "t" + std::to_string(&a - points.data());
    for (const auto& b : points) {
      double d = 0;
      // The distance is the sum of the four absolute coordinate differences, which makes the
      // matrix symmetric with a zero diagonal. Points (0.1, 0.2, 0.3, 0.4) and (0.4, 0.2, 0.1,
      // 0.4) give 0.3 + 0 + 0.2 + 0, written as 0.500000.
      for (std::size_t k = 0; k < a.size(); ++k) d += std::abs(a[k] - b[k]);
      text += " " + std::to_string(d);
    }
    text += "\n";
  }
  return text;
}

TEST_F(FailedRun, InterruptedPassLeavesEarlierFilesAsTheyWere) {
  std::ofstream(dir_ + "/big.phy") << randomMatrix(300);
  before_ = contents(dir_);
  // The outputs are aimed at the tree and information files of the earlier run, so an interrupted
  // run that wrote to them early would show in the snapshot.
  const std::vector<std::string> args = {"-i", "big.phy",
                                         "-s", "-t",
                                         "-o", "dna.phy_dendrix_tree.txt",
                                         "-I", "dna.phy_dendrix_stat.txt"};
  struct Row {
    int signal;
    bool append;
  };
  // The third row repeats SIGINT with -a, where the earlier bytes must stay and no part of the new
  // result may follow them.
  for (const Row& row : {Row{SIGINT, false}, Row{SIGTERM, false}, Row{SIGINT, true}}) {
    std::vector<std::string> run = args;
    if (row.append) run.push_back("-a");
    EXPECT_EQ(interruptedRun(run, dir_, row.signal), row.signal) << row.signal;
    EXPECT_EQ(contents(dir_), before_) << row.signal << (row.append ? " append" : "");
  }
}

// What a failed bootstrap run shows: the terminal output and an information
// file written straight into a FIFO.
struct FailureSeen {
  RunResult result;
  std::string info;
};

// Runs eight replicates on the trees in trees.nwk and collects what the run wrote to the FIFO. The
// caller must have written trees.nwk to the folder first.
FailureSeen bootstrapFailure(const std::string& dir, int threads) {
  std::string fifo = dir + "/info.fifo";
  // The function is called several times in one folder, and mkfifo fails on a name that exists, so
  // the FIFO of the previous call goes first.
  unlink(fifo.c_str());
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FailureSeen seen;
  // Opening a FIFO blocks until its other end is opened as well. The reader therefore needs its
  // own thread, started before the run, or the two opens could not meet.
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t k; (k = read(fd, buffer, sizeof buffer)) > 0;)
      seen.info.append(buffer, static_cast<std::size_t>(k));
    close(fd);
  });
  seen.result = testing::runDendrix(
      {"-i", "dna.phy", "--format=S", "--dna=F84", "--bootstrap=8", "--seed=3", "-T", "trees.nwk",
       "-I", "info.fifo", "--threads=" + std::to_string(threads)},
      dir);
  // The reader ends when the run has closed the FIFO. seen.info belongs to that thread until the
  // join and may be touched only after it.
  reader.join();
  // The run record holds the command line, where --threads differs between the runs being
  // compared, so it is cut out.
  seen.info = testing::withoutRunRecord(seen.info);
  return seen;
}

TEST_F(FailedRun, AFailingReplicateIsReportedAsOneThreadReportsIt) {
  const std::string good =
      "(human,chimpanzee,(gorilla,(orang-utan,(gibbon,(ce_macaque,(s_monkey,(tarsier,lemur)))))));"
      "\n";
  // Differs from the good tree in its last leaf: loris stands where the data have lemur.
  const std::string stranger =
      "(human,chimpanzee,(gorilla,(orang-utan,(gibbon,(ce_macaque,(s_monkey,(tarsier,loris)))))));"
      "\n";
  struct Row {
    const char* fault;
    std::vector<int> bad;  // replicates whose tree is wrong
    std::string tree;      // the wrong tree
    std::string message;
    int lastPass;  // the last replicate the information file shows; 0: none
  };
  const Row rows[] = {
      // Found by the workers: the lowest replicate is the one reported.
      {"unknown leaf",
       {6, 3},
       stranger,
       "\n Error: leaf 'loris' in tree not in distance matrix.\n",
       3},
      // Found while the trees are counted, before any pass runs.
      {"unreadable tree",
       {5},
       "garbage;\n",
       "\n Error: Invalid input tree file format. Does not start with '('.\n",
       0},
  };
  for (const Row& row : rows) {
    // The file begins with one good tree for the data set itself, followed by one for each of the
    // eight replicates. A bad replicate 3 is thus the fourth of nine trees.
    std::string trees = good;
    for (int pass = 1; pass <= 8; ++pass)
      trees += std::find(row.bad.begin(), row.bad.end(), pass) != row.bad.end() ? row.tree : good;
    std::ofstream(dir_ + "/trees.nwk") << trees;
    // The run with one thread is checked against the row, then serves as the reference for the
    // runs with more threads.
    FailureSeen one = bootstrapFailure(dir_, 1);
    EXPECT_EQ(one.result.status, 1) << row.fault;
    EXPECT_EQ(one.result.err, row.message) << row.fault;
    if (row.lastPass > 0) {
      // For lastPass 3 the file must show replicate 3, the failing one, and not replicate 4. The
      // space after the number keeps 3 from matching 30, and the odd spelling must stay as the
      // program prints it.
      EXPECT_NE(one.info.find("Boostraps n°" + std::to_string(row.lastPass) + " "),
                std::string::npos)
          << one.info;
      EXPECT_EQ(one.info.find("Boostraps n°" + std::to_string(row.lastPass + 1) + " "),
                std::string::npos)
          << one.info;
    } else {
      EXPECT_EQ(one.info.find("Boostraps n°"), std::string::npos) << one.info;
    }
    // With {6, 3} a worker may meet the fault of replicate 6 first. The run must still report as
    // one thread does, with the same status, messages, standard output and information file.
    for (int threads : {2, 4}) {
      FailureSeen many = bootstrapFailure(dir_, threads);
      EXPECT_EQ(many.result.status, one.result.status) << row.fault << threads;
      EXPECT_EQ(many.result.err, one.result.err) << row.fault << threads;
      EXPECT_EQ(many.result.out, one.result.out) << row.fault << threads;
      EXPECT_EQ(many.info, one.info) << row.fault << threads;
    }
  }
}

TEST_F(FailedRun, SuccessfulRunsReplaceAppendAndKeepLinksAndModes) {
  const std::string tree = dir_ + "/dna.phy_dendrix_tree.txt";
  // Set before the runs so that the check below can tell a kept mode from one given to a newly
  // made file.
  chmod(tree.c_str(), 0640);
  std::filesystem::create_symlink("dna.phy_dendrix_tree.txt", dir_ + "/link.txt");
  RunResult again = testing::runDendrix(goodRun({"-o", "link.txt", "-a"}), dir_);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/link.txt"));
  // Appending through the link must reach its target, which then holds the same tree twice because
  // the seed and options are unchanged.
  EXPECT_EQ(testing::readFile(tree),
            before_["dna.phy_dendrix_tree.txt"] + before_["dna.phy_dendrix_tree.txt"]);
  // The word struct is needed, as the function stat hides the type of the same name.
  struct stat status {};
  ASSERT_EQ(stat(tree.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  // Replacing gives the bytes of the first run again; a device is written, not replaced.
  RunResult replace = testing::runDendrix(goodRun({"-I", "/dev/null"}), dir_);
  ASSERT_EQ(replace.status, 0) << replace.err;
  EXPECT_EQ(testing::readFile(tree), before_["dna.phy_dendrix_tree.txt"]);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  // A device holds nothing to lose: every output may go to it at once.
  RunResult allNull =
      testing::runDendrix(goodRun({"-o", "/dev/null", "-I", "/dev/null", "--output_boot=/dev/null",
                                   "--output_matrix=/dev/null"}),
                          dir_);
  ASSERT_EQ(allNull.status, 0) << allNull.err;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  RunResult toStdout = testing::runDendrix(goodRun({"-o", "/dev/stdout"}), dir_);
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_NE(toStdout.out.find(before_["dna.phy_dendrix_tree.txt"]), std::string::npos)
      << toStdout.out;
  // A link to a device is written through, and stays a link.
  std::filesystem::create_symlink("/dev/stdout", dir_ + "/stdout.lnk");
  RunResult throughLink = testing::runDendrix(goodRun({"-o", "stdout.lnk"}), dir_);
  ASSERT_EQ(throughLink.status, 0) << throughLink.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/stdout.lnk"));
  EXPECT_NE(throughLink.out.find(before_["dna.phy_dendrix_tree.txt"]), std::string::npos)
      << throughLink.out;
  // Removed before the folder is listed: contents() follows links, so whether this one counted as
  // a regular file would depend on where the test's own standard output goes.
  std::filesystem::remove(dir_ + "/stdout.lnk");
  // The case: --output_matrix without a file before --seed takes the
  // derived name and keeps the seed, so this is the first run again.
  RunResult bareMatrix = testing::runDendrix(
      {"-i", "dna.phy", "--format=S", "--dna=F84", "--bootstrap=5", "--output_matrix", "--seed=1"},
      dir_);
  ASSERT_EQ(bareMatrix.status, 0) << bareMatrix.err;
  // A file of this name would mean that --output_matrix had swallowed the next option as its
  // value.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/--seed=1"));
  Folder after = contents(dir_);
  // The link was made by this test and is listed with the bytes of the tree file, but before_ has
  // no such entry.
  after.erase("link.txt");
  // The last run's information file records its own command line.
  for (Folder* folder : {&after, &before_})
    (*folder)["dna.phy_dendrix_stat.txt"] =
        testing::withoutRunRecord((*folder)["dna.phy_dendrix_stat.txt"]);
  // The run just before wrote its four outputs under their derived names without -a, so nothing of
  // the appended copies may remain.
  EXPECT_EQ(after, before_);
}

}  // namespace
}  // namespace dendrix
