#!/usr/bin/perl
# A stand-in for the media-adapter helper, for tests: it accepts the helper's
# command lines and prints the stream format, driven by files in the folder
# given as the framework path:
#   stream.jsonl   lines printed in stream mode
#   behaviour      "exit" ends the stream after printing (status 3),
#                  otherwise it stays until it is terminated
#   launches.log   one line per stream start: arguments, PATH, LANG, variable count
#   commands.log   one line per command run: its words
#   command-status exit status of command runs (default 0)
#   command-sleep  seconds a command run takes (default 0)
use strict;
use warnings;

my $framework = shift @ARGV;
my $mode = shift @ARGV;
$mode = '' unless defined $mode;

sub slurp {
    my ($path) = @_;
    open(my $in, '<', $path) or return undef;
    local $/;
    my $content = <$in>;
    close $in;
    return $content;
}

sub append {
    my ($path, $line) = @_;
    open(my $out, '>>', $path) or return;
    print $out "$line\n";
    close $out;
}

my $environment = join(' ', $ENV{PATH} // '-', $ENV{LANG} // '-', scalar(keys %ENV));

if ($mode eq 'stream') {
    append("$framework/launches.log", join(' ', @ARGV) . " | $environment");
    $| = 1;
    my $lines = slurp("$framework/stream.jsonl");
    print $lines if defined $lines;
    my $behaviour = slurp("$framework/behaviour") // 'stay';
    exit 3 if $behaviour =~ /^exit/;
    sleep 1 while 1;
}

append("$framework/commands.log", join(' ', $mode, @ARGV));
my $sleep = slurp("$framework/command-sleep") // 0;
sleep int($sleep) if $sleep;
my $status = slurp("$framework/command-status") // 0;
exit int($status);
