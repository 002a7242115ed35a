// The BiSafe vendor libraries as the secure channel loads them from
// Security/BiSafe/: sslclient.so (TLS channel, CMS signatures, certificate
// import, token modules) and keycheck.so (the list of USB keys). The adapter
// resolves every entry point by name with dlsym; the typedefs below are the
// shapes it casts them to.
//
// Conventions of both libraries:
// - Results: 0 is success unless the entry point says otherwise; failures
//   are the SSLCLIENT_ERR_* codes below and leave a text for
//   sslclient_lasterror.
// - Text arguments and outputs are zero-terminated. Texts read from a
//   certificate (subjects, issuers, key names) are handed out as GB18030,
//   the system's ANSI text.
// - Output buffers have the sizes fixed below; a result that does not fit
//   fails with SSLCLIENT_ERR_BUFFER and leaves the buffer holding an empty
//   string, never a cut text.
// - Signatures are CMS SignedData (PKCS#7) in Base64 without line breaks,
//   carrying the signer's certificate. Signing content is taken as bytes.
// - SignHashFlag: 1 SHA-1, 3 SHA-256, 4 SHA-384, 5 SHA-512; any other value
//   fails with SSLCLIENT_ERR_HASH.
// - The 50-byte field of the verifications holds the signer certificate's
//   serial number as upper-case hexadecimal.
// - Soft tokens stand for USB keys: a token directory (default "tokens"
//   beside keycheck.so, or the directory named by the environment variable
//   KY_BISAFE_TOKENS) holds one sub-directory per key, taken in numeric order
//   of their names: <dir>/<n>/token.p12 (the key and its certificate, a
//   PKCS#12 file whose password is the key's PIN), <dir>/<n>/name (the key's
//   name, UTF-8) and <dir>/<n>/serial (the key's serial number). Removing a
//   sub-directory pulls the key out. showtoken hands the sub-directory's path
//   as the key's library file; sslclient_addmodule takes that path back.
//   A key may also hold <dir>/<n>/cert.pem, the public copy of its
//   certificate, which a real key lets anyone read without the PIN; the
//   certificate's subject of a key is read from there before the PIN is
//   known (sslclient_GetCertDN); a key without it shows no certificate
//   there. The key operations keep it in step with token.p12.
// - The key operations (PIN change, deleting the certificate, a new key
//   pair, writing an issued certificate) rewrite token.p12 through a
//   temporary file and a rename: a key is never left half-written.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define SSLCLIENT_ERR_PARAM 0x70200001           /* missing or invalid argument */
#define SSLCLIENT_ERR_NOT_INITIALIZED 0x70200002 /* sslclient_initialize not called */
#define SSLCLIENT_ERR_FILE 0x70200003            /* a file cannot be read or parsed */
#define SSLCLIENT_ERR_PASSWORD 0x70200004        /* wrong certificate password */
#define SSLCLIENT_ERR_CERT 0x70200005            /* no usable user or root certificate */
#define SSLCLIENT_ERR_CONNECT 0x70200006         /* TCP connection failed */
#define SSLCLIENT_ERR_HANDSHAKE 0x70200007       /* TLS handshake or peer check failed */
#define SSLCLIENT_ERR_BUFFER 0x70200008          /* an output buffer is too small */
#define SSLCLIENT_ERR_PIN 0x70200009             /* wrong PIN, or no PIN callback */
#define SSLCLIENT_ERR_NO_TOKEN 0x7020000A        /* no valid USB key */
#define SSLCLIENT_ERR_MODULE 0x7020000B          /* unknown token module */
#define SSLCLIENT_ERR_NO_CERT 0x7020000C         /* the key holds no usable certificate */
#define SSLCLIENT_ERR_SIGN 0x7020000D            /* signing failed */
#define SSLCLIENT_ERR_VERIFY 0x7020000E          /* signature invalid or not trusted */
#define SSLCLIENT_ERR_PROXY 0x7020000F           /* proxy type not supported */
#define SSLCLIENT_ERR_HASH 0x70200010            /* unknown SignHashFlag */

#define SSLCLIENT_RECV_MAX 102400    /* most bytes one sslclient_recv is asked for */
#define SSLCLIENT_DETACH_SIG_SIZE 4096
#define SSLCLIENT_CERT_SIZE 1024     /* signer subject of the verifications */
#define SSLCLIENT_FIELD_SIZE 50
#define SSLCLIENT_SUBJECT_SIZE 1024
#define SSLCLIENT_SERIAL_SIZE 200
#define SSLCLIENT_ISSUER_SIZE 1024
#define SSLCLIENT_DATE_SIZE 20       /* "yyyy-MM-dd HH:mm:ss" and its terminator */
#define SSLCLIENT_ERROR_SIZE 1024
#define KEYCHECK_TEXT_SIZE 1024
#define SSLCLIENT_TOKEN_SN_SIZE 200 /* serial number of a key */
#define SSLCLIENT_P10_SIZE 8192     /* PEM certificate request */

/* Attached signature buffer: source length * 4 / 3 + 4096 bytes. */
#define SSLCLIENT_ATTACH_SIG_SIZE(len) ((long long)(len) * 4 / 3 + 4096)
/* Source buffer of an attached verification: signature length * 3 / 4 bytes. */
#define SSLCLIENT_ATTACH_SRC_SIZE(len) ((long long)(len) * 3 / 4)

/* The PIN callback: four arguments, all ignored; returns the PIN. */
typedef const char* (*sslclient_pin_callback)(void* arg1, void* arg2, void* arg3, void* arg4);

/* Initialises the library; aLogLevel is accepted and not used. */
int sslclient_initialize(int aLogLevel);
/* Makes the PKCS#12 file's key and certificate the user's. */
int sslclient_importClientCert(const char* aCertFile, const char* aPassword);
/* Adds the PEM file's certificates to the trusted roots. */
int sslclient_importCACert(const char* aCAFile);
/* Registers a token module: the key's library file from showtoken. */
int sslclient_addmodule(const char* aModuleName, const char* aLibraryFile);
int sslclient_setPinCallback(sslclient_pin_callback aCallback);
/* Opens the module's key with the callback's PIN and makes its key and
   certificate the user's: SSLCLIENT_ERR_NO_TOKEN when the key is gone,
   SSLCLIENT_ERR_NO_CERT when it holds no certificate, SSLCLIENT_ERR_PIN for
   a wrong PIN. */
int sslclient_authmodule(const char* aModuleName);
int sslclient_delmodule(const char* aModuleName);
/* Records the proxy; only type 0 (none) connects, any other type makes
   sslclient_connect fail with SSLCLIENT_ERR_PROXY. */
int sslclient_setproxy(int aType, const char* aHost, int aPort, const char* aUser, const char* aPassword);
/* Opens a TCP connection; *aHandle receives the connection. */
int sslclient_connect(const char* aHost, int aPort, void** aHandle);
/* TLS 1.2 or later with the user's certificate; the server must chain to an
   imported root and match aHost (DNS name, or IP address for a literal);
   without a user's certificate imported none is offered. */
int sslclient_handshake(void* aHandle, const char* aHost);
/* Returns aCount when everything was sent. */
int sslclient_send(void* aHandle, const char* aData, int aCount);
/* Returns 1 to aCount bytes received; 0 when the peer closed, negative on
   failure or after 60 s without data. */
int sslclient_recv(void* aHandle, char* aBuffer, int aCount);
/* Closes and frees the connection. */
int sslclient_disconn(void* aHandle);
/* aSignature: SSLCLIENT_ATTACH_SIG_SIZE(aLength) bytes. */
int sslclient_attachsign(const char* aSource, int aLength, int aHashFlag, char* aSignature);
/* aSource: SSLCLIENT_ATTACH_SRC_SIZE(aSignatureLength) bytes, the signed
   content followed by a terminator; aCert: the signer's subject (1024);
   aField: the signer's serial number (50). */
int sslclient_attachverify(const char* aSignature, int aSignatureLength, char* aSource, char* aCert,
                           char* aField);
/* aSignature: SSLCLIENT_DETACH_SIG_SIZE bytes. */
int sslclient_detachsign(const char* aSource, int aLength, int aHashFlag, char* aSignature);
int sslclient_detachverify(const char* aSource, int aLength, const char* aSignature, int aSignatureLength,
                           char* aCert, char* aField);
/* The user's certificate: subject (1024), serial number in upper-case hex
   (200), issuer (1024), valid-from and valid-to in local time (20 each). */
int sslclient_getusercertinfo(char* aSubject, char* aSerialNo, char* aIssuer, char* aStartDate, char* aEndDate);
/* Copies the last error text into a 1024-byte buffer; returns 0. */
int sslclient_lasterror(char* aBuffer);
/* Forgets certificates, roots, modules and the PIN callback. */
int sslclient_finalize(void);

/* The key operations. aModuleName is a module registered with
   sslclient_addmodule. */
/* The key's serial number into aSerial (SSLCLIENT_TOKEN_SN_SIZE bytes). */
int sslclient_GetTokenSN(const char* aModuleName, char* aSerial);
/* The subject of the key's certificate (SSLCLIENT_SUBJECT_SIZE bytes, as
   sslclient_getusercertinfo gives it), read without the PIN from the key's
   public copy of the certificate (cert.pem); SSLCLIENT_ERR_NO_CERT when the
   key has none. */
int sslclient_GetCertDN(const char* aModuleName, char* aSubject);
/* Checks aOldPin against the key and re-encrypts it under aNewPin;
   SSLCLIENT_ERR_PIN for a wrong old PIN, SSLCLIENT_ERR_PARAM for an empty
   new PIN. */
int sslclient_ChangPinForToken(const char* aModuleName, const char* aOldPin, const char* aNewPin);
/* Deletes the certificates on the key in use (the module last opened with
   sslclient_authmodule), keeping its private key; the PIN is the callback's.
   The user's certificate is forgotten with them. */
int sslclient_DeleteObject(const char* aModuleName);
/* A new RSA 2048 key pair on the key, replacing its private key (the
   certificates on the key are deleted: they belong to the old key), and a
   PKCS#10 request signed with it (SHA-256) for aSubject, a subject in the
   form sslclient_getusercertinfo gives ("C=CN, O=..., CN=...", GB18030,
   "\," for a comma inside a value). aRequest (SSLCLIENT_P10_SIZE bytes)
   receives the request as PEM ("-----BEGIN CERTIFICATE REQUEST-----"). The
   PIN is the callback's. */
int sslclient_RequestP10(const char* aModuleName, const char* aSubject, char* aRequest);
/* Writes an issued certificate (PEM, zero-terminated) onto the key next to
   its private key; the certificate must belong to that key
   (SSLCLIENT_ERR_CERT otherwise). aTokenName is the key's name as showtoken
   gives it and must match the module's key. The key's key and new
   certificate become the user's. The PIN is the callback's. */
int sslclient_importPublicCertToToken(const char* aTokenName, const char* aModuleName, const char* aCertData);

/* keycheck.so. aDriverPattern (Security/BiSafe/p11lib/<any>) is accepted as
   given; returns the number of keys present, 0 when there is none, negative
   when the token directory cannot be read. */
int gettokennum(const char* aDriverPattern);
/* aIndex is 1-based; each output is 1024 bytes: the key's library file, its
   name and its module-name prefix. */
int showtoken(int aIndex, char* aLibraryFile, char* aTokenName, char* aModulePrefix);

typedef int (*sslclient_initialize_t)(int);
typedef int (*sslclient_importClientCert_t)(const char*, const char*);
typedef int (*sslclient_importCACert_t)(const char*);
typedef int (*sslclient_addmodule_t)(const char*, const char*);
typedef int (*sslclient_setPinCallback_t)(sslclient_pin_callback);
typedef int (*sslclient_authmodule_t)(const char*);
typedef int (*sslclient_delmodule_t)(const char*);
typedef int (*sslclient_setproxy_t)(int, const char*, int, const char*, const char*);
typedef int (*sslclient_connect_t)(const char*, int, void**);
typedef int (*sslclient_handshake_t)(void*, const char*);
typedef int (*sslclient_send_t)(void*, const char*, int);
typedef int (*sslclient_recv_t)(void*, char*, int);
typedef int (*sslclient_disconn_t)(void*);
typedef int (*sslclient_attachsign_t)(const char*, int, int, char*);
typedef int (*sslclient_attachverify_t)(const char*, int, char*, char*, char*);
typedef int (*sslclient_detachsign_t)(const char*, int, int, char*);
typedef int (*sslclient_detachverify_t)(const char*, int, const char*, int, char*, char*);
typedef int (*sslclient_getusercertinfo_t)(char*, char*, char*, char*, char*);
typedef int (*sslclient_lasterror_t)(char*);
typedef int (*sslclient_finalize_t)(void);
typedef int (*sslclient_GetTokenSN_t)(const char*, char*);
typedef int (*sslclient_GetCertDN_t)(const char*, char*);
typedef int (*sslclient_ChangPinForToken_t)(const char*, const char*, const char*);
typedef int (*sslclient_DeleteObject_t)(const char*);
typedef int (*sslclient_RequestP10_t)(const char*, const char*, char*);
typedef int (*sslclient_importPublicCertToToken_t)(const char*, const char*, const char*);
typedef int (*gettokennum_t)(const char*);
typedef int (*showtoken_t)(int, char*, char*, char*);

#ifdef __cplusplus
}
#endif
