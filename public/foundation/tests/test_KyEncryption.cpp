// The ciphers against independent OpenSSL computations of the same formats,
// round trips over the lengths that exercise the partial block, the failure
// paths, and a committed encrypted file that pins the format.
#include "KyEncoding.h"
#include "KyEncryption.h"
#include "KyError.h"
#include "KyGlobalVariable.h"
#include "KySecretSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Default cipher pass phrase. SecretSettingsParse checks DefaultSecretSettings against it, so the
// reference computations below key from it only while no settings file overrides it, which SetUp
// ensures.
const std::string kPassPhrase = "8E12B5B51B28B2AC347AA3CC4F420A5BEFD3A78684DDA01C50B388839FF1";

// Reads the whole file as raw bytes. A file that cannot be opened reads as empty, so a missing
// output shows up as a mismatch rather than an exception.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary, truncating write with no error check. A path whose directory is missing simply leaves
// nothing written.
void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Key set-up done here from scratch: SHA-1, 4 zero bytes, IV = E(FF x 8).
struct RefKey {
  // SHA-1 fills only the first 20 bytes. The last 4 stay zero from the initialiser, which
  // completes the 24-byte three-key DES-EDE3 key.
  unsigned char Key[24] = {};
  // Filled with the ECB encryption of eight 0xFF bytes under Key.
  unsigned char IV[8] = {};
};

// Runs one OpenSSL cipher over the whole input with padding off. Block modes therefore need a
// multiple of 8 bytes, while CFB8 takes any length. The output has 16 spare bytes for the final
// call and is trimmed to n + m. Each call is checked with EXPECT, so a failure is reported and the
// test goes on. iv may be null for ECB.
std::string EvpRun(const EVP_CIPHER* c, const unsigned char* key, const unsigned char* iv, bool enc,
                   const std::string& in) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(in.size() + 16, '\0');
  int n = 0, m = 0;
  EXPECT_EQ(1, EVP_CipherInit_ex(ctx, c, nullptr, key, iv, enc ? 1 : 0));
  // The library formats add no padding: ciphertext is exactly as long as plaintext, and files add
  // only their 8-byte salt.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(1, EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())));
  EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n + m));
  return out;
}

// Derives the reference key and IV: SHA-1 of keyText into the key, then the IV as one ECB block.
RefKey MakeRefKey(const std::string& keyText) {
  RefKey k;
  SHA1(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), k.Key);
  // ECB takes no IV, hence nullptr. One 8-byte block goes in and one comes out.
  std::string iv = EvpRun(EVP_des_ede3_ecb(), k.Key, nullptr, true, std::string(8, '\xFF'));
  std::copy(iv.begin(), iv.end(), k.IV);
  return k;
}

// The file format computed without the library: CBC for whole blocks, the tail
// XORed with the encryption of the last ciphertext block.
std::string RefFileCipher(const std::string& salt, const std::string& data, bool enc) {
  // The file key comes from the 8-byte salt put in front of the pass phrase, so every salt gives a
  // different key and IV.
  RefKey k = MakeRefKey(salt + kPassPhrase);
  // Length rounded down to whole blocks. For example, 13 bytes gives full = 8: one CBC block and a
  // 5-byte tail.
  const std::size_t full = data.size() / 8 * 8;
  std::string out = EvpRun(EVP_des_ede3_cbc(), k.Key, k.IV, enc, data.substr(0, full));
  // The block that masks the tail is the last ciphertext block. When encrypting it sits in out;
  // when decrypting it sits in the input. With no whole block (full == 0), the IV is used instead.
  std::string last = full ? (enc ? out : data).substr(full - 8, 8) : std::string(reinterpret_cast<char*>(k.IV), 8);
  // The mask is always an encryption, in both directions, because XOR undoes itself. Only the
  // first data.size() - full bytes (at most 7) are used.
  std::string mask = EvpRun(EVP_des_ede3_ecb(), k.Key, nullptr, true, last);
  for (std::size_t i = full; i < data.size(); ++i) out += static_cast<char>(data[i] ^ mask[i - full]);
  return out;
}

// Four characters per 3-byte group, plus one for the NUL that EVP_EncodeBlock writes. The returned
// count excludes that NUL. For example, 9 bytes gives 12 characters with no line breaks.
std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Returns the what() text of a ky::Error thrown by f. When nothing is thrown it returns "(no
// error)", so prefix checks fail visibly. Other exception types propagate and fail the test.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const ky::Error& e) {
    return e.what();
  }
  return "(no error)";
}

// When s is shorter than p, compare sets s as a whole against p, so the result is false unless p
// is empty.
bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Each test gets its own temporary directory named from the process id and the test name.
// KY_SECRETS_FILE points at a file that never exists, so the defaults apply. gAppPath is set to
// that directory, which is where the DES test shows KyCheck.so is looked up and where
// InstallPublicKey puts PUBLICKEY.txt.
class CipherTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ky_cipher_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left in a directory of the same name before the test uses it.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Never pick up a machine's real settings file.
    ::setenv("KY_SECRETS_FILE", (dir / "absent.conf").c_str(), 1);
    // Settings are cached (see SecretSettingsFileIsReadOnceAndErrorsPersist), so without a reload
    // an earlier test's settings would still apply.
    ky::ReloadSecretSettings();
    // gAppPath is a global, so it is saved here and restored in TearDown.
    savedAppPath = gAppPath;
    // Ends with '/' because the library appends file names directly, as the expected
    // ".../KyCheck.so" message shows.
    gAppPath = dir.string() + "/";
  }
  void TearDown() override {
    gAppPath = savedAppPath;
    ::unsetenv("KY_SECRETS_FILE");
    // Reloads after unsetenv so the cache drops this test's settings.
    ky::ReloadSecretSettings();
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string savedAppPath;
};

// --- string cipher -------------------------------------------------------------

TEST_F(CipherTest, StringCipherIsDesEde3Cfb8UnderThePassPhrase) {
  // The string cipher keys from the pass phrase alone, with no salt. That is why equal plaintexts
  // give equal ciphertexts below.
  RefKey k = MakeRefKey(kPassPhrase);
  for (std::string text : {"a", "12345678", "password9", "a somewhat longer text of forty bytes..", "中文密码ABC"}) {
    // Encryption works on GB18030 bytes, so the Chinese case has a different byte length than its
    // UTF-8 source.
    std::string ansi = ky::ToGB18030(text);
    // CFB8 is a stream mode: any length encrypts with no partial-block rule, and the result is
    // Base64 text.
    std::string expected = Base64(EvpRun(EVP_des_ede3_cfb8(), k.Key, k.IV, true, ansi));
    std::string cipher;
    ASSERT_TRUE(KyEncryptString(text, cipher)) << text;
    EXPECT_EQ(expected, cipher) << text;
    // Decryption returns the original UTF-8 text, not the GB18030 bytes.
    EXPECT_EQ(text, KyDecryptString(cipher)) << text;
  }
  // Equal plaintexts give equal texts: the lock dialog compares them.
  EXPECT_EQ(KyEncryptString("secret"), KyEncryptString("secret"));
}

TEST_F(CipherTest, StringCipherEdgesAndErrors) {
  // Empty input gives empty output in both directions without throwing.
  EXPECT_EQ("", KyEncryptString(""));
  EXPECT_EQ("", KyDecryptString(""));
  // Each entry is malformed Base64: a length not a multiple of 4, '=' inside, too much padding,
  // characters outside the alphabet, a trailing newline.
  for (std::string bad : {"abc", "ab=c", "a===", "****", "QUJD\n"}) {
    // Pre-filled so the test can see the output cleared on failure.
    std::string out = "stale";
    // The two-argument form throws with the string-decryption prefix. The one-argument form on the
    // next lines swallows the error and returns "".
    EXPECT_TRUE(StartsWith(ErrorOf([&] { KyDecryptString(bad, out); }), "字符解密出错, 错误原因: ")) << bad;
    EXPECT_EQ("", out);
    EXPECT_EQ("", KyDecryptString(bad));
  }
}

// --- file cipher ----------------------------------------------------------------

TEST_F(CipherTest, FileCipherMatchesDesEde3CbcWithThePartialBlockRule) {
  // The GB18030 bytes make the length not a multiple of 8 (asserted next), so the tail rule is
  // exercised.
  std::string plain = "<?xml version=\"1.0\" encoding=\"gb2312\"?><a>" + ky::ToGB18030("配置") + "</a>";
  ASSERT_NE(0u, plain.size() % 8);
  WriteFile(dir / "plain.xml", plain);
  ASSERT_TRUE(KyEncryptFile((dir / "plain.xml").string(), (dir / "enc.xml").string()));
  std::string enc = ReadFile(dir / "enc.xml");
  // An encrypted file is an 8-byte salt followed by ciphertext exactly as long as the plaintext.
  ASSERT_EQ(plain.size() + 8, enc.size());
  // The salt read from the file's first 8 bytes feeds the reference key derivation.
  EXPECT_EQ(RefFileCipher(enc.substr(0, 8), plain, true), enc.substr(8));
}

TEST_F(CipherTest, FilesOfEveryLengthRoundTripThroughEveryForm) {
  // Lengths 0 to 40 cover the empty file, lengths below one block, exact multiples, and every tail
  // length 1 to 7 several times.
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string plain;
    // The pattern depends on n as well, so different lengths do not share prefixes. For example, n
    // = 3 gives bytes 3, 40, 77.
    for (std::size_t i = 0; i < n; ++i) plain += static_cast<char>(i * 37 + n);
    const fs::path src = dir / "p", enc = dir / "e", dec = dir / "d";
    WriteFile(src, plain);
    ASSERT_TRUE(KyEncryptFile(src.string(), enc.string()));
    std::string cipher = ReadFile(enc);
    ASSERT_EQ(n + 8, cipher.size()) << n;
    // Decrypting with the reference checks the library's output independently of its own
    // decrypter.
    EXPECT_EQ(plain, RefFileCipher(cipher.substr(0, 8), cipher.substr(8), false)) << n;

    ASSERT_TRUE(KyDecryptFile(enc.string(), dec.string()));
    EXPECT_EQ(plain, ReadFile(dec)) << n;
    std::string text, stream;
    // Starts at -1 so the test can see it set; it must come back as the plaintext length n.
    std::int64_t len = -1;
    ASSERT_TRUE(KyDecryptStringFromFile(enc.string(), text, len));
    EXPECT_EQ(plain, text) << n;
    EXPECT_EQ(static_cast<std::int64_t>(n), len);
    ASSERT_TRUE(KyDecryptFileToMemory(enc.string(), stream));
    EXPECT_EQ(plain, stream) << n;

    // The memory encryptions produce the same format.
    ASSERT_TRUE(KyEncryptStringFromFile(src.string(), text, len));
    // For the memory encryption, the returned length includes the salt: n + 8.
    EXPECT_EQ(static_cast<std::int64_t>(n + 8), len);
    EXPECT_EQ(plain, RefFileCipher(text.substr(0, 8), text.substr(8), false)) << n;
    ASSERT_TRUE(KyEncryptFileToMemory(src.string(), stream));
    EXPECT_EQ(plain, RefFileCipher(stream.substr(0, 8), stream.substr(8), false)) << n;
  }
}

// EncryptBytesToFile must write the same format as KyEncryptFile straight from memory.
TEST_F(CipherTest, BytesToFileWritesTheFileFormatWithoutAPlainCopy) {
  // Lengths around the partial block and the 64 KiB piece of the stream.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{13}, std::size_t{65536},
                        std::size_t{65541}}) {
    std::string plain;
    // Pattern i * 31 + n, truncated to a char.
    for (std::size_t i = 0; i < n; ++i) plain += static_cast<char>(i * 31 + n);
    WriteFile(dir / "p", plain);
    ASSERT_TRUE(KyEncryptFile((dir / "p").string(), (dir / "viaFile").string()));
    ASSERT_TRUE(ky::EncryptBytesToFile(plain, (dir / "viaBytes").string()));
    const std::string a = ReadFile(dir / "viaFile"), b = ReadFile(dir / "viaBytes");
    ASSERT_EQ(n + 8, b.size()) << n;
    EXPECT_EQ(plain, RefFileCipher(b.substr(0, 8), b.substr(8), false)) << n;
    std::string da, db;
    std::int64_t la = 0, lb = 0;
    ASSERT_TRUE(KyDecryptStringFromFile((dir / "viaFile").string(), da, la));
    ASSERT_TRUE(KyDecryptStringFromFile((dir / "viaBytes").string(), db, lb));
    // Decryptions are compared rather than ciphertexts, because each file has its own salt.
    EXPECT_EQ(da, db) << n;
    EXPECT_EQ(la, lb);
    // Equal first 8 bytes would mean a salt was reused.
    EXPECT_NE(a.substr(0, 8), b.substr(0, 8)); // each with its own salt
  }
  // Only the target is left in the directory.
  fs::remove(dir / "p");
  fs::remove(dir / "viaFile");
  // With the other two files removed, only viaBytes may remain: no plaintext copy and no temporary
  // file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"viaBytes"}, names);
  // A missing parent directory gives the file-encryption error prefix.
  EXPECT_TRUE(StartsWith(ErrorOf([&] { ky::EncryptBytesToFile("x", (dir / "no" / "such").string()); }),
                         "文件加密出错, 错误原因: "));
}

TEST_F(CipherTest, EachEncryptionUsesANewSalt) {
  WriteFile(dir / "p", "same plaintext");
  ASSERT_TRUE(KyEncryptFile((dir / "p").string(), (dir / "e1").string()));
  ASSERT_TRUE(KyEncryptFile((dir / "p").string(), (dir / "e2").string()));
  // Fresh salts make the two ciphertexts differ although the plaintext is the same.
  EXPECT_NE(ReadFile(dir / "e1"), ReadFile(dir / "e2"));
  std::string a, b;
  std::int64_t la, lb;
  // Return values are unchecked here; the EXPECTs on a and b catch a failed decryption.
  KyDecryptStringFromFile((dir / "e1").string(), a, la);
  KyDecryptStringFromFile((dir / "e2").string(), b, lb);
  EXPECT_EQ("same plaintext", a);
  EXPECT_EQ(a, b);
}

TEST_F(CipherTest, SourceAndTargetMayBeTheSameFile) {
  const std::string f = (dir / "cfg.xml").string();
  const std::string plain = "<cfg>replaced in place</cfg>";
  WriteFile(f, plain);
  // In place: the source must be fully read before the target is replaced. The size check and then
  // the round trip confirm this.
  ASSERT_TRUE(KyEncryptFile(f, f));
  EXPECT_EQ(plain.size() + 8, ReadFile(f).size());
  ASSERT_TRUE(KyDecryptFile(f, f));
  EXPECT_EQ(plain, ReadFile(f));
}

TEST_F(CipherTest, BadSourcesAreReportedAndLeaveTheTargetAlone) {
  const fs::path target = dir / "KySysConfig.xml";
  // These contents must survive every failure below.
  WriteFile(target, "old contents");
  // Sources of 0 to 7 bytes lack a whole salt, so decryption must fail.
  for (std::size_t n = 0; n < 8; ++n) {
    WriteFile(dir / "short", std::string(n, 'x'));
    EXPECT_TRUE(StartsWith(ErrorOf([&] { KyDecryptFile((dir / "short").string(), target.string()); }),
                           "文件解密出错, 错误原因: "))
        << n;
    // Stale values let the test see text cleared on failure; len is not checked.
    std::string text = "stale";
    std::int64_t len = 5;
    EXPECT_TRUE(StartsWith(ErrorOf([&] { KyDecryptStringFromFile((dir / "short").string(), text, len); }),
                           "文件内存解密出错, 错误原因: "));
    EXPECT_EQ("", text);
  }
  EXPECT_TRUE(StartsWith(ErrorOf([&] { KyEncryptFile((dir / "missing").string(), target.string()); }),
                         "文件加密出错, 错误原因: "));
  std::string s;
  EXPECT_TRUE(StartsWith(ErrorOf([&] { KyEncryptFileToMemory((dir / "missing").string(), s); }),
                         "文件内存加密出错, 错误原因: "));
  // At this point short holds 7 'x' bytes from the last loop pass, and the target's directory does
  // not exist.
  EXPECT_TRUE(StartsWith(ErrorOf([&] { KyEncryptFile((dir / "short").string(), (dir / "no/such/dir/x").string()); }),
                         "文件加密出错, 错误原因: "));
  EXPECT_EQ("old contents", ReadFile(target));
  // Nothing half-written is left behind either.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();

  // Salt only: an empty plaintext.
  WriteFile(dir / "salt", "12345678");
  // Exactly 8 bytes is a salt alone. It decrypts to an empty plaintext and still replaces the
  // target.
  ASSERT_TRUE(KyDecryptFile((dir / "salt").string(), target.string()));
  EXPECT_EQ("", ReadFile(target));
}

TEST_F(CipherTest, TheReplacedTargetKeepsItsPermissions) {
  const fs::path target = dir / "t";
  WriteFile(target, "x");
  // Mode 0600 is set first. After the replacement the target must still have it, not whatever a
  // new file would get.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(dir / "p", "plain");
  ASSERT_TRUE(KyEncryptFile((dir / "p").string(), target.string()));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(target).permissions() & fs::perms::all);
}

// A link is followed: the file it leads to is replaced and the link stays a
// link, however it is spelt (relative, absolute, a chain, dangling).
TEST_F(CipherTest, TargetsBehindSymbolicLinksAreReplacedAndTheLinksKept) {
  WriteFile(dir / "p", "12345678plain"); // a salt and five bytes
  fs::create_directories(dir / "real");
  WriteFile(dir / "real/a.xml", "old");
  WriteFile(dir / "real/b.xml", "old");
  // A relative link resolves against the link's own directory, so "real/a.xml" means
  // dir/real/a.xml.
  fs::create_symlink("real/a.xml", dir / "rel");
  fs::create_symlink(dir / "real/b.xml", dir / "abs");
  fs::create_symlink("rel", dir / "chain");
  // c.xml is never created, so decrypting through this link must create real/c.xml.
  fs::create_symlink("real/c.xml", dir / "dangling");
  const struct {
    const char* Link;
    const char* File;
  } cases[] = {{"rel", "real/a.xml"}, {"abs", "real/b.xml"}, {"chain", "real/a.xml"}, {"dangling", "real/c.xml"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Link);
    // a.xml is rewritten each pass because rel and chain share it. For the dangling case the file
    // is removed again so the link stays dangling.
    WriteFile(dir / c.File, "old");
    if (std::string(c.Link) == "dangling") fs::remove(dir / c.File);
    ASSERT_TRUE(KyDecryptFile((dir / "p").string(), (dir / c.Link).string()));
    EXPECT_TRUE(fs::is_symlink(dir / c.Link));
    // The output is the source minus its salt: 5 bytes.
    EXPECT_EQ(ReadFile(dir / "p").size() - 8, ReadFile(dir / c.File).size());
  }
  EXPECT_TRUE(fs::is_symlink(dir / "rel") && fs::is_symlink(dir / "chain"));
  // The scrambler transforms the file behind a link in place, too.
  WriteFile(dir / "real/a.xml", "twenty-one bytes long");
  // Scrambles the named file in place. It returns 0 on success and otherwise leaves a message for
  // GetErrorText.
  TKyEncryptFile ef;
  ef.SetFileName((dir / "chain").string());
  ASSERT_EQ(0, ef.Encrypt()) << ef.GetErrorText();
  EXPECT_TRUE(fs::is_symlink(dir / "chain"));
  EXPECT_NE("twenty-one bytes long", ReadFile(dir / "real/a.xml"));
  // A loop of links is an error, not a replaced link.
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  EXPECT_TRUE(StartsWith(ErrorOf([&] { KyDecryptFile((dir / "p").string(), (dir / "loop1").string()); }),
                         "文件解密出错, 错误原因: "));
  EXPECT_TRUE(fs::is_symlink(dir / "loop1"));
  // Recursive this time, because the real subdirectory must hold no temporary file either.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();
}

// A pipe or a device named as the output of a decryption is written into,
// never replaced by a file; a write it refuses is an error. Settings files,
// which must be replaced whole, refuse such a target instead.
TEST_F(CipherTest, PipesAndDevicesAreWrittenThroughNeverReplaced) {
  // 150000 bytes is more than two of the reader's 65536-byte reads, so the writer relies on the
  // reader draining the pipe.
  const std::string plain(150000, 'q');
  WriteFile(dir / "plain", plain);
  ASSERT_TRUE(KyEncryptFile((dir / "plain").string(), (dir / "enc").string()));

  // The reading end is open before the decryption starts, and is read until
  // the decryption has returned and the pipe is empty.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // A non-blocking open of the reading end succeeds with no writer present. Opening it first means
  // the library's write-side open finds a reader.
  const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(in, 0);
  std::atomic<bool> returned{false};
  std::string received;
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      // The flag is sampled before the read. If it was already true and the read then yields
      // nothing, every byte written before the return has been read. Checking after the read could
      // stop while bytes from the final write are still unread.
      const bool last = returned;
      // A non-blocking read returns -1 (EAGAIN) while a writer holds the pipe open but idle, and 0
      // once none does. Both count as no data.
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n > 0) {
        received.append(buf, static_cast<std::size_t>(n));
      } else if (last) {
        break;
      } else {
        // A short sleep keeps the idle loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  bool ok = false;
  // Catching any throw means the flag is still set and the thread joined. Otherwise the reader
  // would loop forever and the joinable thread would end the program.
  EXPECT_NO_THROW(ok = KyDecryptFile((dir / "enc").string(), fifo.string()));
  returned = true;
  reader.join();
  ::close(in);
  EXPECT_TRUE(ok);
  // EXPECT_TRUE on == avoids printing 150000 characters on a mismatch.
  EXPECT_TRUE(received == plain);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Settings files are saved with the all-or-nothing replacement only.
  EXPECT_NE(std::string::npos,
            ErrorOf([&] { ky::EncryptBytesToFile("<cfg/>", fifo.string()); }).find("不是普通文件"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  // The test directory itself as the target: an error, and the directory survives.
  EXPECT_TRUE(StartsWith(ErrorOf([&] { KyDecryptFile((dir / "enc").string(), dir.string()); }),
                         "文件解密出错, 错误原因: "));
  EXPECT_TRUE(fs::is_directory(dir));

  // A device that refuses the bytes: the same node as /dev/full, made here.
  const fs::path full = dir / "full";
  // Making a character device usually needs privileges, so the rest is skipped without them.
  if (::mknod(full.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
  const std::string error = ErrorOf([&] { KyDecryptFile((dir / "enc").string(), full.string()); });
  EXPECT_TRUE(StartsWith(error, "文件解密出错, 错误原因: ")) << error;
  // The message carries the system text for ENOSPC, the error the refused write reports.
  EXPECT_NE(std::string::npos, error.find(std::strerror(ENOSPC))) << error;
  EXPECT_TRUE(fs::is_character_file(full));
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();
}

// A file encrypted once and committed: any change to the key set-up, the
// vector or the chaining breaks this.
TEST_F(CipherTest, KnownAnswerFileDecrypts) {
  // KY_TEST_DATA is a path defined at build time to the committed test files.
  const fs::path enc = fs::path(KY_TEST_DATA) / "cipher" / "known.enc";
  const std::string expected = ReadFile(fs::path(KY_TEST_DATA) / "cipher" / "known.xml");
  ASSERT_FALSE(expected.empty());
  std::string text;
  std::int64_t len = 0;
  ASSERT_TRUE(KyDecryptStringFromFile(enc.string(), text, len));
  EXPECT_EQ(expected, text);
  // The unsalted string cipher is deterministic, so its output can be pinned too.
  EXPECT_EQ("33UuFyi6PlfL", KyEncryptString("password9"));
  EXPECT_EQ("password9", KyDecryptString("33UuFyi6PlfL"));
}

// A damaged file is not detected by the format (no integrity check): it
// decrypts to different bytes, which the XML load then rejects.
TEST_F(CipherTest, DamagedOrForeignKeyedFileDecryptsToOtherBytes) {
  const std::string expected = ReadFile(fs::path(KY_TEST_DATA) / "cipher" / "known.xml");
  std::string damaged = ReadFile(fs::path(KY_TEST_DATA) / "cipher" / "known.enc");
  // Byte 10 is byte 2 of the first ciphertext block. In CBC the whole first plaintext block is
  // garbled and one bit flips in the second, so the first 16 bytes differ.
  damaged[10] ^= 1;
  WriteFile(dir / "damaged", damaged);
  std::string text;
  std::int64_t len = 0;
  ASSERT_TRUE(KyDecryptStringFromFile((dir / "damaged").string(), text, len));
  // With no integrity check, decryption succeeds and keeps the length.
  EXPECT_EQ(expected.size(), text.size());
  EXPECT_NE(expected.substr(0, 16), text.substr(0, 16));

  // A settings file with another pass phrase takes effect after the reload. Both ciphers then give
  // other output; TearDown undoes this.
  WriteFile(dir / "other.conf", "CipherPassPhrase=ANOTHERPASSPHRASE\n");
  ::setenv("KY_SECRETS_FILE", (dir / "other.conf").c_str(), 1);
  ky::ReloadSecretSettings();
  ASSERT_TRUE(KyDecryptStringFromFile((fs::path(KY_TEST_DATA) / "cipher" / "known.enc").string(), text, len));
  EXPECT_NE(expected, text);
  EXPECT_NE("33UuFyi6PlfL", KyEncryptString("password9"));
}

// --- file fingerprint -------------------------------------------------------------

TEST_F(CipherTest, HashFileIsUpperCaseSha1OverAnyLength) {
  std::string hex, err;
  WriteFile(dir / "empty", "");
  // On success err is left empty; on failure hex is cleared.
  ASSERT_TRUE(KyHashFile((dir / "empty").string(), hex, err));
  // The SHA-1 of empty input.
  EXPECT_EQ("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", hex);
  EXPECT_EQ("", err);
  // The length crosses several 16384-byte boundaries and ends partway into the next one.
  std::string big(3 * 16384 + 5, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
  WriteFile(dir / "big", big);
  unsigned char md[20];
  SHA1(reinterpret_cast<const unsigned char*>(big.data()), big.size(), md);
  std::string ref;
  // Upper-case hex, high nibble first.
  for (unsigned char c : md) ref += "0123456789ABCDEF"[c >> 4], ref += "0123456789ABCDEF"[c & 15];
  ASSERT_TRUE(KyHashFile((dir / "big").string(), hex, err));
  EXPECT_EQ(ref, hex);
  EXPECT_FALSE(KyHashFile((dir / "missing").string(), hex, err));
  EXPECT_EQ("", hex);
  EXPECT_TRUE(StartsWith(err, "文件哈希出错, 错误原因: ")) << err;
}

// --- password block ------------------------------------------------------------------

struct KeyPair {
  // Owned RSA key, freed in the destructor. It stays null when generation fails, which the tests
  // assert.
  EVP_PKEY* Key = nullptr;
  explicit KeyPair(int bits) { Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)); }
  ~KeyPair() { EVP_PKEY_free(Key); }
  // Returns the modulus as upper-case hex from BN_bn2hex, which is what InstallPublicKey stores.
  std::string ModulusHex() const {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(Key, "n", &n);
    char* hex = BN_bn2hex(n);
    std::string s = hex;
    OPENSSL_free(hex);
    BN_free(n);
    return s;
  }
  std::string Decrypt(const std::string& hexText) const {
    std::vector<unsigned char> in;
    // Parses pairs of hex digits; a trailing odd digit is ignored.
    for (std::size_t i = 0; i + 1 < hexText.size(); i += 2) in.push_back(std::stoi(hexText.substr(i, 2), nullptr, 16));
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(Key, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    // PKCS#1 v1.5 padding, so the library's block decrypts only if it used the same padding.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    // 512 bytes fits moduli up to 4096 bits. len goes in as the capacity and comes out as the
    // plaintext length.
    std::string out(512, '\0');
    size_t len = out.size();
    int rc = EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, in.data(), in.size());
    EVP_PKEY_CTX_free(ctx);
    // A failure is returned as text, so EXPECT_EQ prints a readable mismatch.
    if (rc != 1) return "(decrypt failed)";
    out.resize(len);
    return out;
  }
};

void InstallPublicKey(const fs::path& dir, const std::string& modulusHex) {
  // Blanks and CRLF around the hex check that the library trims them. The file is stored encrypted
  // with the file cipher under gAppPath. An ASSERT here leaves only this helper.
  WriteFile(dir / "modulus.txt", "  " + modulusHex + "\r\n");
  ASSERT_TRUE(KyEncryptFile((dir / "modulus.txt").string(), (dir / "PUBLICKEY.txt").string()));
}

TEST_F(CipherTest, PasswordBlockDecryptsWithThePrivateKey) {
  KeyPair pair(1024);
  ASSERT_NE(nullptr, pair.Key);
  InstallPublicKey(dir, pair.ModulusHex());
  const std::string prefix = ky::GetPasswordBlockPrefix();
  // The prefix is 22 characters, matching the 22 digits the settings parser demands.
  ASSERT_EQ(22u, prefix.size());
  struct Case {
    std::string Password, Block;
  } cases[] = {
      {"password9", "09password9"},
      {"abcdefghij", "10abcdefghij"},
      {" pass ", "06pass"}, // the length counts the blanks, the block drops them
      {"", "00"},
  };
  for (const Case& c : cases) {
    std::string hex = "stale";
    ASSERT_TRUE(KyRSAEncryptString(c.Password, hex)) << c.Password;
    // 256 hex characters are 128 bytes, one block of a 1024-bit modulus.
    ASSERT_EQ(256u, hex.size());
    EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789ABCDEF"));
    EXPECT_EQ(prefix + c.Block, pair.Decrypt(hex)) << c.Password;
  }
}

TEST_F(CipherTest, PasswordBlockFailsWithoutAProperKey) {
  std::string hex = "stale", reason;
  // With no PUBLICKEY.txt the call fails, clears hex and names the file in the reason.
  EXPECT_FALSE(KyRSAEncryptString("password9", hex, &reason));
  EXPECT_EQ("", hex);
  EXPECT_NE(std::string::npos, reason.find("PUBLICKEY.txt"));

  KeyPair big(2048); // gives 256 bytes, not the agreed 128
  InstallPublicKey(dir, big.ModulusHex());
  EXPECT_FALSE(KyRSAEncryptString("password9", hex));
  EXPECT_EQ("", hex);

  // A modulus that is not hex is refused.
  InstallPublicKey(dir, "NOT-HEX");
  EXPECT_FALSE(KyRSAEncryptString("password9", hex));

  KeyPair pair(1024);
  InstallPublicKey(dir, pair.ModulusHex());
  // 22 prefix + 2 length digits + 100 = 124 bytes, more than the 117 a 128-byte PKCS#1 v1.5 block
  // carries. 91 gives 115, which fits.
  EXPECT_FALSE(KyRSAEncryptString(std::string(100, 'p'), hex)); // beyond what one block carries
  EXPECT_TRUE(KyRSAEncryptString(std::string(91, 'p'), hex));
}

// --- settings ------------------------------------------------------------------------------

TEST_F(CipherTest, SecretSettingsParse) {
  // Built-in values used whenever no settings file exists.
  const ky::SecretSettings d = ky::DefaultSecretSettings();
  EXPECT_EQ(kPassPhrase, d.CipherPassPhrase);
  EXPECT_EQ("PLOWGRIT", d.DesKey);
  EXPECT_EQ("BRISKLAMPVOTEJUG", d.ScramblerKey);

  ky::SecretSettings s = ky::ParseSecretSettings(
      "# machine keys\r\n\r\n  DesKey = ABCDEFGH \r\nPasswordBlockPrefix=1234567890123456789012\n", "f");
  EXPECT_EQ("ABCDEFGH", s.DesKey);
  EXPECT_EQ("1234567890123456789012", s.PasswordBlockPrefix);
  EXPECT_EQ(d.CipherPassPhrase, s.CipherPassPhrase);
  EXPECT_EQ(d.ScramblerKey, s.ScramblerKey);

  const char* bad[] = {
      "DesKey",                                  // no '='
      "Unknown=1",                               // unknown key
      "DesKey=ABCDEFGH\nDesKey=ABCDEFGH",        // twice
      "DesKey=SHORT",                            // not 8 characters
      "ScramblerKey=TOO SHORT",                  // not 16
      "PasswordBlockPrefix=12345",               // not 22 digits
      "PasswordBlockPrefix=123456789012345678901X",
      "CipherPassPhrase=",
  };
  for (const char* text : bad) {
    // Every rejection throws with a prefix that names the settings path it was given.
    std::string e = ErrorOf([&] { ky::ParseSecretSettings(text, "/etc/ky/KySecrets.conf"); });
    EXPECT_TRUE(StartsWith(e, "读取安全配置文件/etc/ky/KySecrets.conf出错, 错误原因: ")) << text << " -> " << e;
  }
  // A rejected value is never echoed into the message.
  EXPECT_EQ(std::string::npos,
            ErrorOf([&] { ky::ParseSecretSettings("DesKey=TOPSECRETKEY", "f"); }).find("TOPSECRETKEY"));
}

TEST_F(CipherTest, SecretSettingsFileIsReadOnceAndErrorsPersist) {
  // A missing settings file means the defaults.
  EXPECT_EQ(ky::DefaultSecretSettings().PasswordBlockPrefix, ky::GetPasswordBlockPrefix()); // missing file
  WriteFile(dir / "s.conf", "PasswordBlockPrefix=0000000000000000000001\n");
  ::setenv("KY_SECRETS_FILE", (dir / "s.conf").c_str(), 1);
  // setenv alone changes nothing; the cache holds until a reload.
  EXPECT_EQ(ky::DefaultSecretSettings().PasswordBlockPrefix, ky::GetPasswordBlockPrefix()); // cached
  ky::ReloadSecretSettings();
  EXPECT_EQ("0000000000000000000001", ky::GetPasswordBlockPrefix());

  WriteFile(dir / "s.conf", "garbage\n");
  ky::ReloadSecretSettings();
  // A parse error is thrown again on every call, not replaced by the defaults.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(StartsWith(ErrorOf([] { ky::GetSecretSettings(); }), "读取安全配置文件"));
  // The string form turns the error into "", while the file form below wraps it in the
  // file-encryption prefix.
  EXPECT_EQ("", KyEncryptString("x")); // the string form turns it into ""
  WriteFile(dir / "p", "x");
  EXPECT_TRUE(StartsWith(ErrorOf([&] { KyEncryptFile((dir / "p").string(), (dir / "e").string()); }),
                         "文件加密出错, 错误原因: 读取安全配置文件"));

  ::setenv("KY_SECRETS_FILE", dir.c_str(), 1); // present but not a readable file
  ky::ReloadSecretSettings();
  EXPECT_TRUE(StartsWith(ErrorOf([] { ky::GetSecretSettings(); }), "读取安全配置文件"));
}

// --- DES library ---------------------------------------------------------------------------

TEST_F(CipherTest, KyCheckLibraryExportsTheDesEntry) {
  // KY_CHECK_SO is the library's path, fixed at build time.
  void* h = ::dlopen(KY_CHECK_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, h) << ::dlerror();
  using Fn = int (*)(int, const char*, const unsigned char*, unsigned char*, int);
  // Tries the stdcall-decorated name first, then the plain one.
  void* entry = ::dlsym(h, "_DES@20");
  if (!entry) entry = ::dlsym(h, "_DES");
  auto des = reinterpret_cast<Fn>(entry);
  ASSERT_NE(nullptr, des);
  // The classic single-DES test vector.
  const unsigned char key[] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1, 0};
  const unsigned char plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const unsigned char expect[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
  unsigned char out[8] = {}, back[8] = {};
  // Arguments are mode (0 encrypts, 1 decrypts), a NUL-terminated key, input, output and length.
  // The return is the number of bytes processed.
  ASSERT_EQ(8, des(0, reinterpret_cast<const char*>(key), plain, out, 8));
  EXPECT_EQ(0, std::memcmp(expect, out, 8));
  ASSERT_EQ(8, des(1, reinterpret_cast<const char*>(key), out, back, 8));
  EXPECT_EQ(0, std::memcmp(plain, back, 8));
  // A length that is not a multiple of 8 returns -1.
  EXPECT_EQ(-1, des(0, reinterpret_cast<const char*>(key), plain, out, 7));
  ::dlclose(h);
}

TEST_F(CipherTest, DesStringCipherThroughTheLibrary) {
  // Before gAppPath is moved, the library is looked up in the test directory, and the message
  // gives that full path.
  std::string missing = ErrorOf([] { std::string r; KyDesEncryptString("x", r); });
  EXPECT_EQ("字符加密出错, 错误原因: 文件" + dir.string() + "/KyCheck.so不存在！", missing);

  gAppPath = fs::path(KY_CHECK_SO).parent_path().string() + "/";
  for (std::string text : {"", "a", "PLOWGRIT", "exactly sixteen!", "中文 text"}) {
    std::string hex, back;
    ASSERT_TRUE(KyDesEncryptString(text, hex)) << text;
    // 16 hex characters per 8-byte block of GB18030 bytes, rounded up. For example, "" gives 0,
    // "a" gives 16, "exactly sixteen!" gives 32.
    EXPECT_EQ((ky::ToGB18030(text).size() + 7) / 8 * 16, hex.size());
    ASSERT_TRUE(KyDesDecryptString(hex, back));
    EXPECT_EQ(text, back);
  }
  std::string r;
  // The input limit is 40960 bytes, and one byte more is rejected with the exact message.
  EXPECT_EQ("字符加密出错, 错误原因: 字符串加密处理出错：输入字符长度超过最大值40960",
            ErrorOf([&] { KyDesEncryptString(std::string(40961, 'a'), r); }));
  EXPECT_TRUE(KyDesEncryptString(std::string(40960, 'a'), r));
  // "abcd" is only 2 bytes, not a whole block, so decryption fails.
  EXPECT_TRUE(StartsWith(ErrorOf([&] { KyDesDecryptString("abcd", r); }), "字符解密出错, 错误原因: "));
}

// --- file scrambler ------------------------------------------------------------------------

TEST_F(CipherTest, ScramblerKnownBlockAndSelfInverse) {
  unsigned char block[8] = {};
  // A zero block is scrambled to pinned values, read below as two little-endian 32-bit words.
  ky::ScrambleBuffer(block, 8);
  auto le = [&](int i) {
    return std::uint32_t(block[i]) | std::uint32_t(block[i + 1]) << 8 | std::uint32_t(block[i + 2]) << 16 |
           std::uint32_t(block[i + 3]) << 24;
  };
  EXPECT_EQ(3139752729u, le(0)); // worked out by hand from the round equations
  EXPECT_EQ(3240964382u, le(4));
  // A null buffer with a non-zero size throws; with size 0 it is accepted.
  EXPECT_EQ("缓冲区为空", ErrorOf([] { ky::ScrambleBuffer(nullptr, 8); }));
  ky::ScrambleBuffer(nullptr, 0);
  // Scrambling twice restores every length 0 to 20, including partial blocks.
  for (std::size_t n = 0; n <= 20; ++n) {
    std::vector<unsigned char> data(n), orig;
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(i * 29 + 7);
    orig = data;
    ky::ScrambleBuffer(data.data(), n);
    if (n) {
      EXPECT_NE(orig, data) << n;
    }
    ky::ScrambleBuffer(data.data(), n);
    EXPECT_EQ(orig, data) << n;
  }
}

TEST_F(CipherTest, ScramblerFileAndMemoryForms) {
  const std::string plain = "twenty-one bytes long";
  WriteFile(dir / "f", plain);
  TKyEncryptFile ef;
  ef.SetFileName((dir / "f").string());
  ASSERT_EQ(0, ef.Encrypt()) << ef.GetErrorText();
  const std::string scrambled = ReadFile(dir / "f");
  EXPECT_NE(plain, scrambled);
  std::vector<char> buf(64);
  // Reads the scrambled file into buf and unscrambles it there, leaving the file as is.
  // GetDataSize then gives 21.
  ASSERT_EQ(0, ef.DecryptMemory(buf.data(), static_cast<std::int64_t>(buf.size())));
  EXPECT_EQ(plain, std::string(buf.data(), static_cast<std::size_t>(ef.GetDataSize())));
  // A 20-byte buffer is smaller than the 21-byte file: -1, and the message gives both sizes.
  EXPECT_EQ(-1, ef.EncryptMemory(buf.data(), 20));
  EXPECT_EQ("文件内存加密缓冲区太小，缓冲区大小：20，文件大小：21", ef.GetErrorText());
  // Decrypt unscrambles the file on disk in place.
  ASSERT_EQ(0, ef.Decrypt());
  EXPECT_EQ(plain, ReadFile(dir / "f"));

  // No buffer behind a non-zero size is the caller's error, reported; an
  // empty file needs no buffer.
  for (const bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt);
    EXPECT_EQ(-1, encrypt ? ef.EncryptMemory(nullptr, 64) : ef.DecryptMemory(nullptr, 64));
    EXPECT_EQ(encrypt ? "文件内存加密出错，错误原因：缓冲区为空" : "文件内存解密出错，错误原因：缓冲区为空",
              ef.GetErrorText());
    // A failed memory call resets the data size to 0.
    EXPECT_EQ(0, ef.GetDataSize());
  }
  EXPECT_EQ(plain, ReadFile(dir / "f"));
  WriteFile(dir / "empty", "");
  ef.SetFileName((dir / "empty").string());
  // An empty file needs no buffer, so null with size 0 succeeds.
  EXPECT_EQ(0, ef.EncryptMemory(nullptr, 0)) << ef.GetErrorText();
  EXPECT_EQ(0, ef.GetDataSize());

  ef.SetFileName((dir / "none").string());
  EXPECT_EQ(-1, ef.Encrypt());
  // A missing file fails with -1 and a message quoting its path.
  EXPECT_EQ("文件\"" + (dir / "none").string() + "\"不存在", ef.GetErrorText());
}

} // namespace
