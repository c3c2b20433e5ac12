# A link between two network namespaces, for the link-drop test and its
# benchmark; sourced, not run (needs root). The service's namespace
# ($link_service_ns, address $link_service_ip) and the client's
# ($link_client_ns, $link_client_ip) are joined by a veth pair; what the
# service sends is shaped by tbf at $LINK_RATE. Names carry the shell's PID,
# so parallel runs do not meet, and a later run removes what a killed one
# left behind. The addresses exist only inside these namespaces.
link_prefix=kr7314ld
link_service_ip=10.231.7.1
link_client_ip=10.231.7.2
link_dev=veth0
LINK_RATE="${LINK_RATE:-320mbit}"  # 40 MB/s
link_service_ns=""
link_client_ns=""
# The most a service socket may hold unsent (40 MB/s needs no more here).
# The service counts as sent what its socket took, and a drop throws away
# what the socket held: left to itself, Linux lets it hold over a MiB at
# this rate.
link_send_buffer=$((256 << 10))

link_remove_ns() {
  local ns="$1" pid
  # Only processes of a namespace these scripts made: end them before it goes.
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
}

# Namespaces of runs whose shell is gone (a run killed by a time-out).
link_sweep_stale() {
  local ns pid
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$link_prefix-" || true); do
    pid="${ns#"$link_prefix"-}"
    pid="${pid%%-*}"
    kill -0 "$pid" 2>/dev/null || link_remove_ns "$ns"
  done
}

link_teardown() {
  [ -z "$link_service_ns" ] || link_remove_ns "$link_service_ns"
  [ -z "$link_client_ns" ] || link_remove_ns "$link_client_ns"
  link_service_ns=""
  link_client_ns=""
}

# link_setup: makes both namespaces and the shaped link; false (and nothing
# left) when this machine cannot make network namespaces.
link_setup() {
  link_sweep_stale
  local id="$$-$RANDOM"
  ip netns add "$link_prefix-$id-s" 2>/dev/null || return 1
  link_service_ns="$link_prefix-$id-s"
  if ! ip netns add "$link_prefix-$id-c" 2>/dev/null; then link_teardown; return 1; fi
  link_client_ns="$link_prefix-$id-c"
  # Both ends are made inside their namespaces: nothing appears in the host's.
  ip link add "$link_dev" netns "$link_service_ns" type veth peer name "$link_dev" netns "$link_client_ns" &&
    ip -n "$link_service_ns" addr add "$link_service_ip/30" dev "$link_dev" &&
    ip -n "$link_client_ns" addr add "$link_client_ip/30" dev "$link_dev" &&
    ip -n "$link_service_ns" link set lo up && ip -n "$link_client_ns" link set lo up &&
    ip -n "$link_service_ns" link set "$link_dev" up && ip -n "$link_client_ns" link set "$link_dev" up &&
    in_service_ns sysctl -q -w net.ipv4.tcp_wmem="4096 16384 $link_send_buffer" &&
    link_restore || { link_teardown; return 1; }
}

in_service_ns() { ip netns exec "$link_service_ns" "$@"; }
in_client_ns() { ip netns exec "$link_client_ns" "$@"; }

# The link as it normally is: the service's sending shaped to $LINK_RATE with
# a short queue.
link_restore() {
  in_service_ns tc qdisc replace dev "$link_dev" root tbf rate "$LINK_RATE" burst 256kb latency 5ms
}

# The link made useless, as a Wi-Fi link that falls to almost nothing: a
# bucket smaller than any TCP segment and no queue, so nothing the service
# sends arrives (nor its answer to a new connection).
link_drop() {
  in_service_ns tc qdisc replace dev "$link_dev" root tbf rate 1kbit burst 64 limit 1
}

# link_quiet PORT [SECONDS]: waits until no connection to PORT in the service's
# namespace is left open (answers cut by a drop end only once the link
# is back and the far end refuses them); false after SECONDS (default 30).
link_quiet() {
  local port="$1" tries=$((${2:-30} * 10))
  for _ in $(seq "$tries"); do
    [ -z "$(in_service_ns ss -Htn state established state close-wait state fin-wait-1 state fin-wait-2 \
      state last-ack state closing state syn-recv "( sport = :$port )")" ] && return 0
    sleep 0.1
  done
  return 1
}
