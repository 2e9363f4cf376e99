# Shared by the bench scripts (sourced, not run): nginx on 127.0.0.1 from a generated config, and
# the timing helpers.

# Ends the nginx that start_nginx started (a script's own EXIT trap calls it too).
stop_nginx() { kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; }

# start_nginx <work-dir> <port> <root>: serves <root> in the foreground of a background job, stopped
# when the script exits; returns when it answers.
start_nginx() {
  local dir=$1/nginx port=$2 www=$3
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
    echo "bench: port $port is already in use (HALVANE_BENCH_PORT chooses another)" >&2
    exit 1
  fi
  mkdir -p "$dir"
  cat >"$dir/nginx.conf" <<CONF
worker_processes 4;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    listen 127.0.0.1:$port;
    root $www;
    default_type application/octet-stream;
  }
}
CONF
  nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log" -g 'daemon off;' &
  nginx_pid=$!
  trap stop_nginx EXIT
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return
    sleep 0.1
  done
  echo "bench: nginx did not answer on port $port" >&2
  exit 1
}

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

# require_tools <tool>...: stops with a message when one of them is not on PATH.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
  done
}

# build_driver <build-dir> <target>: a Release build of one bench driver; prints its path.
build_driver() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVANE_BUILD_UI=OFF -DHALVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$1" -j6 --target "$2" >/dev/null
  echo "$root/$1/bench/$2"
}
