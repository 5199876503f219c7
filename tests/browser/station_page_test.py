#!/usr/bin/python3
"""The station's page in headless Chromium, while a station on a mocked USB
device tree (station_stage, under umockdev-wrapper) updates units: tiles
appear when units are plugged, the progress moves, a failed unit shows its
reason, a serial number made of markup shows as its characters and runs
nothing, and the page recovers by itself after the station restarts.

Exit status: 0 passed, 1 failed, 77 skipped (the browser set is missing).
KQ_PAGE_PICTURES=DIR keeps screenshots of the page there."""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

MARKUP = '<img src=x onerror=alert(1)>'
WAIT_S = 90


def skip(reason):
    print('skipped: ' + reason)
    sys.exit(77)


try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException, WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    skip('python3-selenium is not installed (scripts/deps/browser.txt)')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Stage:
    """The station and its units, one command a line (station_stage.cpp)."""

    def __init__(self, wrapper, program, port, folder):
        self.process = subprocess.Popen([wrapper, program, str(port), folder], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.expect_ok('the stage')

    def expect_ok(self, what):
        answer = self.process.stdout.readline().strip()
        if not answer.startswith('ok'):
            raise AssertionError(what + ': ' + (answer or 'the stage ended'))
        return answer

    def do(self, *fields):
        self.process.stdin.write('\t'.join(fields) + '\n')
        self.process.stdin.flush()
        return self.expect_ok(' '.join(fields))

    def close(self):
        try:
            self.process.stdin.write('quit\n')
            self.process.stdin.flush()
            self.process.wait(30)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium')
    # No request leaves the machine: a factory network has no internet.
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-dev-shm-usage',
                 '--window-size=1920,1080', '--user-data-dir=' + profile):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)


def until(what, condition, wait_s=WAIT_S):
    end = time.monotonic() + wait_s
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('not seen within %d s: %s' % (wait_s, what))


def tiles(driver):
    """Each tile as the page shows it: its texts by class."""
    return driver.execute_script('''
        return [...document.querySelectorAll('#tiles .tile')].map((t) => ({
          cls: t.className,
          unit: t.querySelector('.unit').textContent,
          state: t.querySelector('.state').textContent,
          percent: t.querySelector('.percent').textContent,
          reason: t.querySelector('.reason').textContent,
          todo: t.querySelector('.todo').textContent,
        }));''')


def tile(driver, unit):
    return next((t for t in tiles(driver) if t['unit'] == unit), None)


def link(driver):
    return driver.find_element(By.ID, 'link').get_attribute('class')


def picture(driver, name):
    folder = os.environ.get('KQ_PAGE_PICTURES')
    if folder:
        os.makedirs(folder, exist_ok=True)
        driver.save_screenshot(os.path.join(folder, name))


def run(args):
    port = free_port()
    url = 'http://127.0.0.1:%d/' % port
    with tempfile.TemporaryDirectory(prefix='kq-page-') as folder:
        stage = Stage(args.wrapper, args.stage, port, folder)
        driver = None
        try:
            stage.do('start')
            try:
                driver = browser(os.path.join(folder, 'profile'))
            except WebDriverException as error:
                skip('chromium or chromedriver does not start: ' + str(error).splitlines()[0])
            driver.get(url)
            until('the page live with no unit', lambda: link(driver) == 'link up' and
                  driver.find_element(By.ID, 'empty').is_displayed())

            # One unit verified quickly; one slow enough to watch; one with a
            # markup serial number that the unit refuses while it is erased.
            stage.do('plug', 'LINE-1', '1-2', '0')
            until('LINE-1 verified', lambda: (tile(driver, 'LINE-1') or {}).get('state') == 'verified')
            stage.do('plug', 'LINE-2', '1-3', '1', '--ready-delay', '2')
            until('LINE-2 tile', lambda: tile(driver, 'LINE-2'))
            stage.do('plug', MARKUP, '1-4', '2', '--nack', '5')
            failed = until('the markup unit failed', lambda: (tile(driver, MARKUP) or {}).get('state') == 'failed'
                           and tile(driver, MARKUP))
            assert failed['reason'], 'a failed unit shows its reason'
            assert failed['todo'], 'a failed unit shows what to do'
            assert 'failed' in failed['cls'], failed
            first = until('LINE-2 programmed', lambda: _percent(tile(driver, 'LINE-2')))
            moved = until('LINE-2 progress moves', lambda: (_percent(tile(driver, 'LINE-2')) or 0) > first and
                          _percent(tile(driver, 'LINE-2')))
            print('LINE-2 progress: %d %% then %d %%' % (first, moved))
            picture(driver, 'station-page.png')
            # The markup is text: no element made of it, no dialog opened.
            assert driver.execute_script(
                "return document.querySelectorAll('#tiles img:not(.picture), #runs img').length") == 0
            try:
                driver.switch_to.alert
                raise AssertionError('a serial number ran a script')
            except NoAlertPresentException:
                pass
            until('the runs table lists the markup unit as text', lambda: MARKUP in driver.find_element(
                By.ID, 'runs').text)
            until('LINE-2 verified', lambda: (tile(driver, 'LINE-2') or {}).get('state') == 'verified')
            assert driver.find_element(By.ID, 'verified').text == '2'
            assert driver.find_element(By.ID, 'failed').text == '1'
            picture(driver, 'station-page-shift.png')

            # Unplugged, a tile goes; the station restarted, the page is live again.
            stage.do('pull', 'LINE-1')
            until('LINE-1 gone', lambda: tile(driver, 'LINE-1') is None)
            stage.do('stop')
            until('the page tells the station is gone', lambda: link(driver) == 'link down')
            stage.do('start')
            until('the page live again', lambda: link(driver) == 'link up')
            until('the units plugged in are shown again', lambda: tile(driver, 'LINE-2') and tile(driver, MARKUP))
            # Script errors and refused content; not the connections refused while the station was down.
            logs = [entry for entry in driver.get_log('browser') if entry.get('level') == 'SEVERE'
                    and entry.get('source') != 'network']
            assert not logs, 'the console of the page: %s' % logs
        finally:
            if driver is not None:
                driver.quit()
            stage.close()
    print('passed')


def _percent(t):
    if not t or not t['percent'].endswith(' %'):
        return None
    return int(t['percent'][:-2]) or None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--stage', required=True)
    parser.add_argument('--wrapper', default='umockdev-wrapper')
    args = parser.parse_args()
    for program in ('chromium', 'chromedriver'):
        if shutil.which(program) is None:
            skip(program + ' is not installed (scripts/deps/browser.txt)')
    try:
        run(args)
    except AssertionError as error:
        print('FAILED: %s' % error)
        sys.exit(1)


if __name__ == '__main__':
    main()
