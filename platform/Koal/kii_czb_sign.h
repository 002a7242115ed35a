/* The Koal signing library as the second Koal channel loads it from
   Security/Koal/kii_czb_sign.so: PKCS#7 (CMS SignedData) signatures with the
   certificate in use and small readers of certificates. The channel
   resolves every entry point by name; the typedefs below are the shapes it
   casts them to.

   Conventions:
   - Results: 0 is success; failures are the negative KII_ERR_* codes below
     (the channel has a text for each).
   - Output buffers are given with their size: *aLen holds the buffer's size
     in bytes on entry and the length of the text written (without its
     terminator) on return. A result that does not fit fails with
     KII_ERR_BUFFER, leaves the buffer empty and sets *aLen to the size
     needed (terminator included).
   - Signatures and certificates travel as Base64 without line breaks
     (certificates as their DER form). Signing content is taken as bytes.
     Texts read from certificates are the system's ANSI text (GB18030).
   - The certificate in use is named by its source: a PKCS#12 file, or a
     soft USB key's directory as the Koal token library (keycheck.so,
     "showtoken") hands it out as the key's library file; the key is then
     the directory's token.p12. aPin opens it.
   - Signatures use SHA-256 and carry the signer's certificate. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define KII_ERR_PARAM -1001       /* an input argument is empty */
#define KII_ERR_MEMORY -1002
#define KII_ERR_BUFFER -1003      /* the output buffer is too small */
#define KII_ERR_OPEN_FILE -1004
#define KII_ERR_EMPTY_FILE -1005
#define KII_ERR_BASE64_ENCODE -1006
#define KII_ERR_BASE64_DECODE -1007
#define KII_ERR_CERT_DECODE -2001   /* not a certificate */
#define KII_ERR_CERT_EXPIRED -2003  /* not yet valid or expired */
#define KII_ERR_NO_PRIVATE_KEY -2004 /* the key does not open with the PIN */
#define KII_ERR_SUBJECT -2005
#define KII_ERR_OID -2006           /* an unknown subject item */
#define KII_ERR_NO_CERT -2007       /* the key holds no (matching) certificate */
#define KII_ERR_NO_SELECTION -2008  /* no certificate source given */
#define KII_ERR_STORE -2009         /* the certificate source cannot be opened */
#define KII_ERR_SIGN -2014
#define KII_ERR_VERIFY -2016        /* not a PKCS#7 signature */
#define KII_ERR_NO_CONTENT -2017    /* the signature carries no source */

#define KII_SIGN_ATTACHED 0
#define KII_SIGN_DETACHED 1

/* Signs aData (aDataLen bytes) with the certificate of aCertSource opened
   with aPin; aFlag KII_SIGN_ATTACHED carries the data inside the signature,
   KII_SIGN_DETACHED leaves it out. The Base64 signature goes to aSignature.
   A certificate outside its validity period does not sign
   (KII_ERR_CERT_EXPIRED). */
int kii_pkcs7Sign(const char* aCertSource, const char* aPin, const char* aData, int aDataLen, int aFlag,
                  char* aSignature, int* aSignatureLen);
/* The source an attached signature carries, as it was signed (bytes,
   followed by a terminator). The signature is only taken apart, not
   checked. */
int kii_pkcs7GetOriData(const char* aSignature, int aSignatureLen, char* aData, int* aDataLen);
/* The signer's certificate (Base64 DER). */
int kii_pkcs7GetSignCert(const char* aSignature, int aSignatureLen, char* aCert, int* aCertLen);
/* The certificate's subject, "C=CN, O=..., OU=..., CN=..." as the BiSafe
   library gives it. */
int kii_cert_getDn(const char* aCert, char* aDn, int* aDnLen);
/* One item of the subject: "C", "O", "OU", "CN", "name" or a dotted OID;
   KII_ERR_OID for anything else, KII_ERR_SUBJECT when the subject lacks it. */
int kii_cert_getSubjectInfo(const char* aCert, const char* aItem, char* aValue, int* aValueLen);
/* 0 when now lies within the certificate's validity period,
   KII_ERR_CERT_EXPIRED otherwise. */
int kii_cert_isValid(const char* aCert);

typedef int (*kii_pkcs7Sign_t)(const char*, const char*, const char*, int, int, char*, int*);
typedef int (*kii_pkcs7GetOriData_t)(const char*, int, char*, int*);
typedef int (*kii_pkcs7GetSignCert_t)(const char*, int, char*, int*);
typedef int (*kii_cert_getDn_t)(const char*, char*, int*);
typedef int (*kii_cert_getSubjectInfo_t)(const char*, const char*, char*, int*);
typedef int (*kii_cert_isValid_t)(const char*);

#ifdef __cplusplus
}
#endif
