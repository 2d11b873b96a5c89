#!/usr/bin/env bash
# The browser tests: builds the site (scripts/build-web.sh), installs what the
# tests need (Debian's chromium and firefox-esr, npm, puppeteer-core without a
# browser download) and runs them with node's test runner in headless Chromium,
# then in headless Firefox, the site served from 127.0.0.1. BROWSERS (default
# "chromium firefox") chooses. Needs the native build in build/gcc (the
# oracle: snowfall --frames), which build-web.sh makes when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# The site's build is quiet when it works; when it fails, its compiler
# messages (on standard output under ninja) are what the reader needs.
web_log=$(mktemp)
if ! bash scripts/build-web.sh >"$web_log"; then
  tail -n 40 "$web_log" >&2
  rm -f "$web_log"
  echo "test-browser: the site did not build (scripts/build-web.sh)" >&2
  exit 1
fi
rm -f "$web_log"

browsers=(${BROWSERS:-chromium firefox})
need=()
[[ -x /usr/bin/chromium ]] || need+=(chromium)
[[ -x /usr/bin/firefox-esr ]] || need+=(firefox-esr)
command -v npm >/dev/null || need+=(npm)
command -v node >/dev/null || need+=(nodejs)
if [[ ${#need[@]} -gt 0 ]]; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${need[@]}"
fi

# The oracle of the frame tests: the native show, headless.
cmake --build build/gcc -j "${JOBS:-2}" --target snowfall write-fixture-show >/dev/null

cd tests/browser
if [[ ! -d node_modules/puppeteer-core ]]; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
failed=()
for browser in "${browsers[@]}"; do
  case $browser in
  chromium | firefox) ;;
  *)
    echo "BROWSERS: unknown browser '$browser' (chromium, firefox)" >&2
    exit 2
    ;;
  esac
  echo "== browser tests (headless $browser) =="
  BROWSER=$browser node --test --test-reporter=spec show.test.mjs || failed+=("$browser")
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "browser tests failed in: ${failed[*]}" >&2
  exit 1
fi
