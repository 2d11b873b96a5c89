#!/usr/bin/env bash
# Measures the browser build against the native one in the same run: RUNS
# (default 5) rounds of the page's ?timedemo in headless Chromium (BROWSER=
# firefox: Firefox) with the SIMD and with the scalar program, and the native
# --timedemo, in turns; each run with the load average, the medians and the
# ratios of their scene-stage frames per second. Needs the site
# (scripts/build-web.sh) and the native build (build/gcc); installs the
# browser tests' node modules when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/web/site/snowfall.wasm ]] || { echo "browser-timedemo: build the site first: bash scripts/build-web.sh" >&2; exit 2; }
[[ -x build/gcc/src/app/snowfall ]] || { echo "browser-timedemo: build build/gcc first" >&2; exit 2; }
cd tests/browser
[[ -d node_modules/puppeteer-core ]] || PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
node timedemo.mjs
