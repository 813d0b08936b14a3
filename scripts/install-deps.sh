#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with. Safe to run again:
# it asks apt only for what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache locales
  # links the large test programs about twice as fast as the default linker
  lld
  # libraries
  libssl-dev zlib1g-dev libboost-dev libpugixml-dev nlohmann-json3-dev
  libicu-dev libzip-dev libqrencode-dev libpng-dev libsystemd-dev
  # the REST API's tokens (HS256)
  libjwt-dev
  # the server's e-mails over SMTP
  libcurl4-openssl-dev
  # Windows accounts: Negotiate through GSSAPI, passwords through Kerberos or PAM
  libkrb5-dev libpam0g-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # QR codes are checked by decoding them (zbarimg); TLS tests make their certificates with the
  # openssl tool; one test runs a process as another user (setpriv)
  zbar-tools openssl util-linux
  # the REST API's end-to-end tests speak HTTPS with curl
  curl
  # a throwaway Kerberos realm (kdb5_util, krb5kdc, kadmin.local); PAM under pam_wrapper with pam_matrix
  krb5-kdc krb5-admin-server libpam-wrapper
  # the REST end-to-end tests drive the server from Python (requests, run with /usr/bin/python3)
  python3-requests
  # a local mail server for the e-mail tests (aiosmtpd, run with /usr/bin/python3)
  python3-aiosmtpd
  # the directory layer (libldap); tests start their own slapd and change it with ldapmodify
  libldap-dev slapd ldap-utils
  # Kerberos sign-in to a directory (SASL GSSAPI: its header and module), also in the tests' slapd
  libsasl2-dev libsasl2-modules-gssapi-mit
  # the console: Qt 6 Widgets and Svg, Qt Linguist (CMake's Qt6LinguistTools; lupdate, lrelease) and
  # Qt's own German texts; its display tests and screenshots run under Xvfb (xvfb-run needs xauth)
  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n xvfb xauth fonts-dejavu-core
  # the console's sign-in window to Azure AD (the identity platform's pages in a web view)
  qt6-webengine-dev
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The tests run slapd themselves: the package gets no database of its own, and its service is
  # not started by the installation (a policy that refuses service starts, only while apt runs
  # and only when the machine has none).
  echo "slapd slapd/no_configuration boolean true" | as_root debconf-set-selections
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | as_root tee "$policy" >/dev/null
    as_root chmod 755 "$policy"
    own_policy=1
  fi
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
  if [ "$own_policy" -eq 1 ]; then as_root rm -f "$policy"; fi
  [ "${status:-0}" -eq 0 ] || exit "$status"
fi

# Tests prove that number text ignores the process locale by switching to a German one.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating de_DE.UTF-8"
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen
fi
